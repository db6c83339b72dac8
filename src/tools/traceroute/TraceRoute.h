#pragma once
// The trace route and the hop count over an IEchoProber: the time-to-live
// rises from 1 to 32, and the walk goes on only while the hop's last probe
// comes back "time-to-live exceeded in transit" from a router on the way.
// The same code serves the dialog's worker, the main window's hop-count
// thread and vantrelctl.
#include "tools/traceroute/EchoProber.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantrel {

class IHostResolver;

inline constexpr int kMaxHops = 32;
inline constexpr int kProbesPerHop = 3;
inline constexpr std::chrono::milliseconds kProbeTimeout{5000};

// One row of the trace.
struct HopRecord {
    int hop = 0;          // the time-to-live of its probes, from 1
    QString name;         // the router's host name, "N/A" without one, "0.0.0.0" without an address
    std::uint32_t address = 0;  // who answered (network byte order read little-endian), 0 for no one
    std::array<std::optional<std::uint32_t>, kProbesPerHop> rttMs;  // nothing: no answer
};

enum class TraceEnd {
    Finished,  // the destination answered, or a hop ended the walk, or 32 hops were tried
    Canceled,  // the canceler was set: no row for the hop in progress
};

struct TraceOptions {
    std::chrono::milliseconds probeTimeout = kProbeTimeout;
    // Names of the routers: reverse lookups through this resolver; null
    // shows the address itself as the name (vantrelctl --numeric).
    IHostResolver* resolver = nullptr;
    const ProbeCanceler* canceler = nullptr;
};

// Three probes per hop; `onHop` gets each row as soon as its hop is done.
TraceEnd RunTrace(IEchoProber& prober, std::uint32_t destination, const TraceOptions& options,
                  const std::function<void(const HopRecord&)>& onHop);

// One probe per hop: the time-to-live of the last probe, i.e. the number of
// hops when the destination answered, or where the walk ended. Nothing when
// canceled, or when a probe could not be sent from here (no socket error is
// passed off as a distance).
std::optional<int> CountHops(IEchoProber& prober, std::uint32_t destination,
                             std::chrono::milliseconds probeTimeout = kProbeTimeout,
                             const ProbeCanceler* canceler = nullptr);

// The six cells of the dialog's row: hop, name, address, and "N ms" or "*"
// for each probe.
QStringList HopCells(const HopRecord& record);

// {"hop": 1, "name": "...", "address": "a.b.c.d", "rtt": [12, 13, null]}
QByteArray HopJson(const HopRecord& record);
// {"status": "..."}
QByteArray StatusJson(const QString& status);
// A JSON string literal with quotes and escapes.
QByteArray JsonString(const QString& text);

}  // namespace vantrel
