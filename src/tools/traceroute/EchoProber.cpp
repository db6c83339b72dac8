#include "tools/traceroute/EchoProber.h"

#include "tools/traceroute/TraceLog.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vantrel {
namespace {

using icmp::Match;
using icmp::ProbeStatus;
using icmp::Verdict;
using Clock = std::chrono::steady_clock;

// The traditional first port of UDP probes (33434), a high port that services
// leave unused; each probe of a window of 128 gets its own, so a late answer
// is told apart from the current one.
constexpr std::uint16_t kUdpBasePort = 33434;
constexpr std::uint16_t kUdpPortWindow = 128;
// Bytes read per datagram: the outer IPv4 header (up to 60), the ICMP header
// (8), the quoted IPv4 header (up to 60) and the quoted probe fit with room
// to spare; a longer datagram is cut, which loses nothing we read.
constexpr std::size_t kReceiveBound = 2048;
constexpr std::size_t kControlBound = 512;
// Without an eventfd, how often a wait looks at the cancel flag.
constexpr int kCancelPollMs = 50;
// Answers read per wakeup before the deadline is looked at again, so a flood
// of other traffic cannot keep a probe waiting past its time.
constexpr int kReadsPerWakeup = 64;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::uint16_t NextIdentifier()
{
    // Distinct per prober of this process, and spread by the pid across
    // processes, so two traces never take each other's answers.
    static std::atomic<std::uint16_t> next{std::uint16_t(::getpid() * 0x9E37u)};
    return next.fetch_add(1, std::memory_order_relaxed);
}

QString Errno(const char* call)
{
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
}

// The socket address of `address` (either family) and `port`; its length.
socklen_t SocketAddress(const TraceAddress& address, std::uint16_t port, sockaddr_storage& sa)
{
    sa = {};
    if (address.v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(sa);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        std::memcpy(&in6.sin6_addr, address.bytes.data(), 16);
        return sizeof in6;
    }
    auto& in = reinterpret_cast<sockaddr_in&>(sa);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr.s_addr, address.bytes.data(), 4);
    return sizeof in;
}

TraceAddress AddressOf(const sockaddr_storage& sa)
{
    if (sa.ss_family == AF_INET6) {
        std::array<std::uint8_t, 16> b;
        std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, 16);
        return TraceAddress::V6(b);
    }
    std::uint32_t a = 0;
    if (sa.ss_family == AF_INET)
        std::memcpy(&a, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr.s_addr, 4);
    return TraceAddress(a);
}

std::uint16_t PortOf(const sockaddr_storage& sa)
{
    // sin_port and sin6_port lie at the same place.
    return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
}

class SocketEchoProber final : public IEchoProber {
public:
    SocketEchoProber(ProbeKind kind, bool v6, Fd fd, std::shared_ptr<ProbeCanceler> canceler)
        : m_kind(kind), m_v6(v6), m_fd(std::move(fd)), m_canceler(std::move(canceler)), m_id(NextIdentifier())
    {
    }

    ProbeKind Kind() const override { return m_kind; }

    ProbeResult Probe(const TraceAddress& destination, int ttl, std::chrono::milliseconds timeout) override
    {
        ProbeResult result;
        result.from = destination.None();
        if (Canceled()) {
            result.status = ProbeStatus::Canceled;
            return result;
        }
        if (destination.v6 != m_v6) {
            qCDebug(lcTrace, "an IPv%d prober cannot reach %s", m_v6 ? 6 : 4,
                    qPrintable(FormatTraceAddress(destination)));
            result.status = ProbeStatus::Failed;
            return result;
        }
        // Answers that came too late for earlier probes are dropped now.
        Drain();
        const bool set = m_v6 ? ::setsockopt(m_fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0
                              : ::setsockopt(m_fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
        if (!set) {
            qCDebug(lcTrace, "%s", qPrintable(Errno(m_v6 ? "setsockopt(IPV6_UNICAST_HOPS)" : "setsockopt(IP_TTL)")));
            result.status = ProbeStatus::Failed;
            return result;
        }
        ++m_sequence;
        icmp::ProbeKey key;
        key.id = m_id;
        key.sequence = m_sequence;
        key.destination = destination;
        key.checkId = m_kind == ProbeKind::Raw;
        const std::uint16_t port = std::uint16_t(kUdpBasePort + m_sequence % kUdpPortWindow);

        const Clock::time_point sent = Clock::now();
        if (!Send(destination, port)) {
            // No route from here, or the socket refused: what errno says.
            const int err = errno;
            qCDebug(lcTrace, "%s", qPrintable(Errno("sendto")));
            result.status = err == ENETUNREACH || err == EHOSTUNREACH ? ProbeStatus::Unreachable
                                                                       : ProbeStatus::Failed;
            return result;
        }
        const Clock::time_point deadline = sent + timeout;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.status = ProbeStatus::TimedOut;
                return result;
            }
            pollfd fds[2] = {{m_fd.get(), POLLIN, 0}, {m_canceler ? m_canceler->WakeFd() : -1, POLLIN, 0}};
            int wait = int(std::min<std::int64_t>(left.count(), 60'000));
            if (m_canceler && m_canceler->WakeFd() < 0)
                wait = std::min(wait, kCancelPollMs);
            const int n = ::poll(fds, 2, wait);
            if (Canceled()) {
                result.status = ProbeStatus::Canceled;
                return result;
            }
            if (n < 0 && errno != EINTR) {
                qCDebug(lcTrace, "%s", qPrintable(Errno("poll")));
                result.status = ProbeStatus::Failed;
                return result;
            }
            if (n <= 0)
                continue;
            std::optional<Match> m;
            if (fds[0].revents & POLLERR)
                m = ReadErrors(key, port);
            if (!m && (fds[0].revents & POLLIN))
                m = ReadReplies(key, port);
            if (m) {
                result.status = m->status;
                result.from = m->from;
                result.rttMs = std::uint32_t(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
                return result;
            }
        }
    }

private:
    bool Canceled() const { return m_canceler && m_canceler->IsCanceled(); }

    bool Send(const TraceAddress& destination, std::uint16_t port)
    {
        sockaddr_storage to;
        const socklen_t toLength = SocketAddress(destination, m_kind == ProbeKind::Udp ? port : 0, to);
        ssize_t sent;
        if (m_kind == ProbeKind::Udp) {
            const auto data = icmp::ProbeData();
            sent = ::sendto(m_fd.get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), toLength);
        } else {
            // On a datagram socket the kernel puts its own identifier (the
            // socket's port) and checksum in; on a raw socket ours go out
            // (ICMPv6: the kernel always computes the checksum).
            const std::vector<std::uint8_t> packet =
                m_v6 ? icmp::EchoRequest6(m_id, m_sequence) : icmp::EchoRequest(m_id, m_sequence);
            sent = ::sendto(m_fd.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), toLength);
        }
        return sent >= 0;
    }

    void Drain()
    {
        std::uint8_t buffer[kReceiveBound];
        for (int i = 0; i < 1024; ++i) {
            if (::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT) < 0)
                break;
        }
        if (m_kind == ProbeKind::Raw)
            return;
        for (int i = 0; i < 1024; ++i) {
            if (::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT | MSG_ERRQUEUE) < 0)
                break;
        }
    }

    std::optional<Match> ReadReplies(const icmp::ProbeKey& key, std::uint16_t port)
    {
        std::uint8_t buffer[kReceiveBound];
        for (int i = 0; i < kReadsPerWakeup; ++i) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                return std::nullopt;
            const std::span<const std::uint8_t> bytes(buffer, std::size_t(n));
            Match m;
            if (m_kind == ProbeKind::Raw) {
                m = m_v6 ? icmp::MatchRawPacket6(bytes, AddressOf(from), key) : icmp::MatchRawPacket(bytes, key);
            } else if (m_kind == ProbeKind::Datagram) {
                m = icmp::MatchDatagramReply(bytes, AddressOf(from), key);
            } else if (AddressOf(from) == key.destination && PortOf(from) == port) {
                // Something listens on the probe's port and answered: the
                // destination was reached all the same.
                m.verdict = Verdict::Ours;
                m.status = ProbeStatus::Reply;
                m.from = key.destination;
            }
            if (m.verdict == Verdict::Malformed)
                qCDebug(lcTrace, "ignored a malformed reply: %s", m.error);
            if (m.verdict == Verdict::Ours)
                return m;
        }
        return std::nullopt;
    }

    std::optional<Match> ReadErrors(const icmp::ProbeKey& key, std::uint16_t port)
    {
        if (m_kind == ProbeKind::Raw) {
            // A raw socket has no error queue of ours; take the pending error
            // so the wait does not spin on it.
            int err = 0;
            socklen_t length = sizeof err;
            ::getsockopt(m_fd.get(), SOL_SOCKET, SO_ERROR, &err, &length);
            return std::nullopt;
        }
        std::uint8_t buffer[kReceiveBound];
        alignas(cmsghdr) std::uint8_t control[kControlBound];
        for (int i = 0; i < kReadsPerWakeup; ++i) {
            sockaddr_storage name{};
            iovec iov{buffer, sizeof buffer};
            msghdr msg{};
            msg.msg_name = &name;
            msg.msg_namelen = sizeof name;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd.get(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
            if (n < 0)
                return std::nullopt;
            const std::optional<icmp::QueuedError> error =
                icmp::ParseErrorControl({control, std::size_t(msg.msg_controllen)});
            if (!error)
                continue;
            // The name is the destination of the packet the report quotes.
            Match m = m_kind == ProbeKind::Udp
                          ? icmp::MatchUdpError(*error, AddressOf(name), PortOf(name), port, key.destination)
                          : icmp::MatchDatagramError(*error, AddressOf(name), {buffer, std::size_t(n)}, key);
            if (m.verdict == Verdict::Malformed)
                qCDebug(lcTrace, "ignored a malformed error report: %s", m.error);
            if (m.verdict == Verdict::Ours)
                return m;
        }
        return std::nullopt;
    }

    ProbeKind m_kind;
    bool m_v6;
    Fd m_fd;
    std::shared_ptr<ProbeCanceler> m_canceler;
    std::uint16_t m_id;
    std::uint16_t m_sequence = 0;
};

// The socket of one kind and family, or -1 with errno set.
int OpenSocket(ProbeKind kind, bool v6)
{
    const int family = v6 ? AF_INET6 : AF_INET;
    const int icmpProtocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    switch (kind) {
    case ProbeKind::Raw: {
        const int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, icmpProtocol);
        if (fd < 0)
            return -1;
        // Only the messages that can answer a probe reach us, not the
        // machine's other ICMP traffic (a set bit blocks that type).
        if (v6) {
            icmp6_filter filter;
            ICMP6_FILTER_SETBLOCKALL(&filter);
            for (const std::uint8_t type : {icmp::kEcho6Reply, icmp::kDest6Unreachable, icmp::kPacketTooBig6,
                                            icmp::kTimeExceeded6, icmp::kParameterProblem6})
                ICMP6_FILTER_SETPASS(type, &filter);
            ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        } else {
            icmp_filter filter{};
            filter.data = ~((1u << icmp::kEchoReply) | (1u << icmp::kDestUnreachable) |
                            (1u << icmp::kTimeExceeded) | (1u << icmp::kParameterProblem));
            ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        }
        return fd;
    }
    case ProbeKind::Datagram:
    case ProbeKind::Udp: {
        const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC,
                                kind == ProbeKind::Datagram ? icmpProtocol : IPPROTO_UDP);
        if (fd < 0)
            return -1;
        const int on = 1;
        const int rc = v6 ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on)
                          : ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        return fd;
    }
    case ProbeKind::Auto:
        break;
    }
    errno = EINVAL;
    return -1;
}

std::mutex g_factoryLock;
EchoProberFactory g_factory;

}  // namespace

const char* ProbeKindName(ProbeKind kind)
{
    switch (kind) {
    case ProbeKind::Raw: return "raw";
    case ProbeKind::Datagram: return "icmp";
    case ProbeKind::Udp: return "udp";
    case ProbeKind::Auto: break;
    }
    return "auto";
}

std::optional<ProbeKind> ProbeKindFromName(const QString& name)
{
    for (ProbeKind k : {ProbeKind::Auto, ProbeKind::Raw, ProbeKind::Datagram, ProbeKind::Udp})
        if (name == QLatin1String(ProbeKindName(k)))
            return k;
    return std::nullopt;
}

ProbeCanceler::ProbeCanceler() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProbeCanceler::~ProbeCanceler()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ProbeCanceler::Cancel()
{
    m_canceled.store(true, std::memory_order_release);
    if (m_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
    }
}

OpenedProber OpenEchoProber(ProbeKind kind, std::shared_ptr<ProbeCanceler> canceler, bool v6)
{
    OpenedProber opened;
    const ProbeKind order[] = {ProbeKind::Raw, ProbeKind::Datagram, ProbeKind::Udp};
    QStringList errors;
    for (ProbeKind k : order) {
        if (kind != ProbeKind::Auto && kind != k)
            continue;
        const int fd = OpenSocket(k, v6);
        if (fd >= 0) {
            opened.prober = std::make_unique<SocketEchoProber>(k, v6, Fd(fd), canceler);
            return opened;
        }
        errors << QStringLiteral("%1%2 socket: %3")
                      .arg(QLatin1String(ProbeKindName(k)), v6 ? QStringLiteral(" IPv6") : QString(),
                           QString::fromLocal8Bit(std::strerror(errno)));
    }
    opened.error = errors.join(QStringLiteral("; "));
    qCDebug(lcTrace, "no probe socket: %s", qPrintable(opened.error));
    return opened;
}

void SetEchoProberFactory(EchoProberFactory factory)
{
    std::lock_guard guard(g_factoryLock);
    g_factory = std::move(factory);
}

OpenedProber OpenDefaultEchoProber(std::shared_ptr<ProbeCanceler> canceler, bool v6)
{
    EchoProberFactory factory;
    {
        std::lock_guard guard(g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        return factory(std::move(canceler), v6);
    // VANTREL_TRACE_PROBE picks the kind (auto, raw, icmp, udp), or "none"
    // sends nothing at all (tests of the whole monitor, which must not probe
    // the machine's real peers).
    const QString chosen = qEnvironmentVariable("VANTREL_TRACE_PROBE");
    if (chosen == QLatin1String("none")) {
        OpenedProber off;
        off.error = QStringLiteral("probes are turned off (VANTREL_TRACE_PROBE=none)");
        return off;
    }
    ProbeKind kind = ProbeKind::Auto;
    if (!chosen.isEmpty()) {
        if (const std::optional<ProbeKind> k = ProbeKindFromName(chosen))
            kind = *k;
        else
            qCWarning(lcTrace, "VANTREL_TRACE_PROBE=%s is none of auto, raw, icmp, udp, none", qPrintable(chosen));
    }
    return OpenEchoProber(kind, std::move(canceler), v6);
}

}  // namespace vantrel
