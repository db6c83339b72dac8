#pragma once
// The trace route and the hop count over an IEchoProber: the time-to-live
// rises from 1 to 32. The walk goes on past routers that answer "time-to-live
// exceeded in transit" and past hops where nothing answers (routers drop
// probes and rate-limit their ICMP answers, so a missing answer says little);
// it ends when the destination answers, when someone reports the destination
// unreachable, after 32 hops, or after kSilentHopsToStop silent hops in a row.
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
// Hops in a row without any answer after which the walk gives up: with
// 5,000 ms per probe the hop count ends 15 s after the last answer, the trace
// (three probes a hop) 45 s after it.
inline constexpr int kSilentHopsToStop = 3;

// One row of the trace.
struct HopRecord {
    int hop = 0;          // the time-to-live of its probes, from 1
    QString name;         // the router's host name, "N/A" without one, "0.0.0.0" (IPv6: "::") without an address
    TraceAddress address; // who answered; unspecified (of the destination's family) for no one
    std::array<std::optional<std::uint32_t>, kProbesPerHop> rttMs;  // nothing: no answer
};

enum class TraceEnd {
    Finished,  // the destination answered, a hop ended the walk, silence, or 32 hops were tried
    Canceled,  // the canceler was set: no row for the hop in progress
};

struct TraceOptions {
    std::chrono::milliseconds probeTimeout = kProbeTimeout;
    // Names of the routers: reverse lookups through this resolver (IPv6
    // addresses: getnameinfo, as the resolver knows only IPv4); null shows the
    // address itself as the name (vantrelctl --numeric).
    IHostResolver* resolver = nullptr;
    const ProbeCanceler* canceler = nullptr;
};

// Three probes per hop; `onHop` gets each row as soon as its hop is done.
TraceEnd RunTrace(IEchoProber& prober, const TraceAddress& destination, const TraceOptions& options,
                  const std::function<void(const HopRecord&)>& onHop);

enum class HopCountEnd {
    Reached,      // the destination answered: `hops` is its distance
    Silent,       // kSilentHopsToStop hops in a row without an answer
    TooFar,       // routers answered up to the 32nd hop, the destination never did
    Unreachable,  // a router reported the destination unreachable (or another error)
    NotSent,      // a probe could not be sent from here (no route, socket error)
    Canceled,
};

struct HopCount {
    HopCountEnd end = HopCountEnd::Canceled;
    std::optional<int> hops;  // only when the destination answered
    int lastHop = 0;          // the time-to-live of the walk's last probe
};

// One probe per hop. The count is the time-to-live at which the destination
// itself answered; without such an answer the distance is unknown, whatever
// routers said on the way (no silence or socket error is passed off as a
// distance). When the destination's answer came right after silent hops, those
// hops are probed again (the farthest first, up to twice each) and the nearest
// that answers is the count: a destination that rate-limits its answers (UDP
// probes get "port unreachable", which Linux rate-limits) would otherwise be
// counted one hop too far.
HopCount CountHops(IEchoProber& prober, const TraceAddress& destination,
                   std::chrono::milliseconds probeTimeout = kProbeTimeout,
                   const ProbeCanceler* canceler = nullptr);
// Why a hop count gave no number, for messages: "the destination did not answer".
QString HopCountFailure(const HopCount& count);

// The six cells of the dialog's row: hop, name, address, and "N ms" or "*"
// for each probe.
QStringList HopCells(const HopRecord& record);

// {"hop": 1, "name": "...", "address": "a.b.c.d" or IPv6, "rtt": [12, 13, null]}
QByteArray HopJson(const HopRecord& record);
// {"status": "..."}
QByteArray StatusJson(const QString& status);
// A JSON string literal with quotes and escapes.
QByteArray JsonString(const QString& text);

}  // namespace vantrel
