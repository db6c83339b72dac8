#pragma once
// One probe with a chosen time-to-live (IPv6: hop limit) towards an IPv4 or
// IPv6 address, and who answered it. Three kinds of socket can carry it,
// tried in this order when the kind is left to the machine:
//   - a raw ICMP socket (needs CAP_NET_RAW),
//   - an ICMP datagram socket (allowed when the user's group lies in
//     net.ipv4.ping_group_range, which Debian leaves at "1 0", i.e. no one),
//   - a UDP datagram to an unused high port with IP_RECVERR, which any user
//     may send; the destination then answers "port unreachable".
// Routers answer all three with "time-to-live exceeded in transit". IPv6 uses
// the same three kinds (ICMPv6 raw and datagram sockets, UDP with
// IPV6_RECVERR); a prober serves one family.
#include "tools/traceroute/IcmpMessage.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel {

enum class ProbeKind { Auto, Raw, Datagram, Udp };

// "raw", "icmp", "udp", "auto"; and back (nothing for an unknown name).
const char* ProbeKindName(ProbeKind kind);
std::optional<ProbeKind> ProbeKindFromName(const QString& name);

struct ProbeResult {
    icmp::ProbeStatus status = icmp::ProbeStatus::TimedOut;
    TraceAddress from;        // the answering address, unspecified without an answer
    std::uint32_t rttMs = 0;  // milliseconds from sending to the answer
};

// A switch that ends a probe's wait at once, from any thread: the trace's
// cancel and the hop-count thread's stop. Once set it stays set.
class ProbeCanceler {
public:
    ProbeCanceler();
    ~ProbeCanceler();
    ProbeCanceler(const ProbeCanceler&) = delete;
    ProbeCanceler& operator=(const ProbeCanceler&) = delete;

    void Cancel();
    bool IsCanceled() const { return m_canceled.load(std::memory_order_acquire); }
    // Becomes readable when canceled (an eventfd); -1 if none could be made,
    // in which case waits poll the flag every 50 ms.
    int WakeFd() const { return m_fd; }

private:
    std::atomic<bool> m_canceled{false};
    int m_fd = -1;
};

class IEchoProber {
public:
    virtual ~IEchoProber() = default;
    // Sends one probe with time-to-live `ttl` and waits up to `timeout` for
    // its answer; answers to other probes and other programs' traffic are
    // passed over. A destination of the other family fails.
    virtual ProbeResult Probe(const TraceAddress& destination, int ttl,
                              std::chrono::milliseconds timeout) = 0;
    virtual ProbeKind Kind() const = 0;
};

struct OpenedProber {
    std::unique_ptr<IEchoProber> prober;  // null on failure
    QString error;                        // why, naming the call and errno
};

// Opens a prober of the given kind (Auto: the first kind the process may
// use) for IPv4 or, with `v6`, IPv6 destinations. The canceler may be null.
OpenedProber OpenEchoProber(ProbeKind kind, std::shared_ptr<ProbeCanceler> canceler, bool v6 = false);

// The prober the trace and hop-count threads use: OpenEchoProber of the kind
// VANTREL_TRACE_PROBE names (auto when unset; "none" opens nothing), unless a
// test has put its own factory in place (null restores the machine's).
using EchoProberFactory = std::function<OpenedProber(std::shared_ptr<ProbeCanceler>, bool v6)>;
void SetEchoProberFactory(EchoProberFactory factory);
OpenedProber OpenDefaultEchoProber(std::shared_ptr<ProbeCanceler> canceler, bool v6 = false);

}  // namespace vantrel
