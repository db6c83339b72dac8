#include "tools/traceroute/TraceRoute.h"

#include "core/Strings.h"
#include "monitor/HostResolver.h"
#include "monitor/IpAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vantrel {
namespace {

using icmp::ProbeStatus;

bool Canceled(const ProbeCanceler* canceler)
{
    return canceler && canceler->IsCanceled();
}

std::optional<QString> ReverseLookup6(const TraceAddress& address)
{
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    std::memcpy(&sa.sin6_addr, address.bytes.data(), 16);
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return std::nullopt;
    return QString::fromUtf8(host);
}

QString RouterName(const TraceAddress& address, IHostResolver* resolver)
{
    if (address.IsUnspecified() || !resolver)
        return FormatTraceAddress(address);
    const std::optional<QString> name = address.v6 ? ReverseLookup6(address) : resolver->ReverseLookup(address.V4());
    return name ? *name : strings::Load(strings::IDS_NA);
}

}  // namespace

TraceEnd RunTrace(IEchoProber& prober, const TraceAddress& destination, const TraceOptions& options,
                  const std::function<void(const HopRecord&)>& onHop)
{
    HopRecord record;
    int silentRun = 0;
    for (int hop = 1; hop <= kMaxHops; ++hop) {
        record.hop = hop;
        record.address = destination.None();
        bool expired = false;
        bool ends = false;
        for (int k = 0; k < kProbesPerHop; ++k) {
            const ProbeResult r = prober.Probe(destination, hop, options.probeTimeout);
            if (r.status == ProbeStatus::Canceled || Canceled(options.canceler))
                return TraceEnd::Canceled;
            // A local failure (no route from here) has no one behind it.
            const bool answered = !r.from.IsUnspecified() && r.status != ProbeStatus::TimedOut &&
                                  r.status != ProbeStatus::Failed;
            record.rttMs[std::size_t(k)] = answered ? std::optional<std::uint32_t>(r.rttMs) : std::nullopt;
            // The row shows who answered the hop's last probe; when that one
            // got no answer, whoever answered an earlier probe of the hop.
            if (answered)
                record.address = r.from;
            if (r.status == ProbeStatus::TtlExpired)
                expired = true;
            else if (r.status != ProbeStatus::TimedOut)
                ends = true;  // the destination, an unreachable, another error, a local failure
        }
        record.name = RouterName(record.address, options.resolver);
        if (onHop)
            onHop(record);
        if (ends)
            break;
        silentRun = expired ? 0 : silentRun + 1;
        if (silentRun >= kSilentHopsToStop)
            break;
    }
    return TraceEnd::Finished;
}

HopCount CountHops(IEchoProber& prober, const TraceAddress& destination, std::chrono::milliseconds probeTimeout,
                   const ProbeCanceler* canceler)
{
    HopCount count;
    count.end = HopCountEnd::TooFar;  // unless something ends the walk earlier
    enum class Step { Reached, Router, Silence, Ended };
    // One probe and what it means for the walk; Ended sets count.end.
    const auto probe = [&](int hop) {
        count.lastHop = hop;
        const ProbeResult r = prober.Probe(destination, hop, probeTimeout);
        if (r.status == ProbeStatus::Canceled || Canceled(canceler)) {
            count.end = HopCountEnd::Canceled;
            return Step::Ended;
        }
        switch (r.status) {
        case ProbeStatus::Reply:
            return Step::Reached;
        case ProbeStatus::TtlExpired:
            return Step::Router;
        case ProbeStatus::TimedOut:
            return Step::Silence;
        case ProbeStatus::Unreachable:
            // The destination itself refusing (a firewall's "prohibited")
            // is an answer from it; from no one, the probe never left.
            if (r.from == destination)
                return Step::Reached;
            count.end = r.from.IsUnspecified() ? HopCountEnd::NotSent : HopCountEnd::Unreachable;
            return Step::Ended;
        case ProbeStatus::Other:
            count.end = HopCountEnd::Unreachable;
            return Step::Ended;
        case ProbeStatus::Failed:
        case ProbeStatus::Canceled:
            break;
        }
        count.end = HopCountEnd::NotSent;
        return Step::Ended;
    };

    int silentRun = 0;
    for (int hop = 1; hop <= kMaxHops; ++hop) {
        switch (probe(hop)) {
        case Step::Ended:
            return count;
        case Step::Router:
            silentRun = 0;
            continue;
        case Step::Silence:
            if (++silentRun >= kSilentHopsToStop) {
                count.end = HopCountEnd::Silent;
                return count;
            }
            continue;
        case Step::Reached:
            break;
        }
        // The silent hops just before may have been the destination keeping
        // quiet, so they are asked again, the farthest first, down to the
        // nearest or to a router; the count is the nearest hop that answered.
        // A destination that rate-limits its answers (Linux: a token bucket
        // per peer, net.ipv4.icmp_ratelimit) has just spent an answer on this
        // hop, so the first probe after it is the likeliest to go unanswered:
        // asked first, the nearest hop (the likeliest real distance) would get
        // that silence and a farther hop's answer would count one hop too far.
        // Hops nearer than the nearest answer that stayed silent get one more
        // round: at most kSilentHopsToStop - 1 hops, kRecheckRounds probes
        // each, 5,000 ms per silent probe.
        constexpr int kRecheckRounds = 2;
        int reached = hop;
        int nearest = hop - silentRun;  // every hop nearer than this one is a router
        for (int round = 0; round < kRecheckRounds && nearest < reached; ++round) {
            for (int back = reached - 1; back >= nearest; --back) {
                const Step again = probe(back);
                if (again == Step::Ended && count.end == HopCountEnd::Canceled)
                    return count;
                if (again == Step::Reached) {
                    reached = back;
                } else if (again == Step::Router) {
                    nearest = back + 1;  // and so is every hop nearer than a router
                    break;
                }
            }
        }
        count.end = HopCountEnd::Reached;
        count.hops = reached;
        return count;
    }
    return count;
}

QString HopCountFailure(const HopCount& count)
{
    switch (count.end) {
    case HopCountEnd::Reached:
        break;
    case HopCountEnd::Silent:
        return QStringLiteral("no answer from hop %1 on; the destination did not answer").arg(count.lastHop - kSilentHopsToStop + 1);
    case HopCountEnd::TooFar:
        return QStringLiteral("the destination did not answer within %1 hops").arg(kMaxHops);
    case HopCountEnd::Unreachable:
        return QStringLiteral("the destination is unreachable (reported at hop %1)").arg(count.lastHop);
    case HopCountEnd::NotSent:
        return QStringLiteral("the probes could not be sent");
    case HopCountEnd::Canceled:
        return QStringLiteral("canceled");
    }
    return {};
}

QStringList HopCells(const HopRecord& record)
{
    QStringList cells{QString::number(record.hop), record.name, FormatTraceAddress(record.address)};
    for (const auto& rtt : record.rttMs)
        cells << (rtt ? QStringLiteral("%1 ms").arg(*rtt) : QStringLiteral("*"));
    return cells;
}

QByteArray JsonString(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            out += QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray HopJson(const HopRecord& record)
{
    QByteArray rtt;
    for (const auto& t : record.rttMs) {
        if (!rtt.isEmpty())
            rtt += ", ";
        rtt += t ? QByteArray::number(*t) : QByteArray("null");
    }
    return "{\"hop\": " + QByteArray::number(record.hop) + ", \"name\": " + JsonString(record.name) +
           ", \"address\": " + JsonString(FormatTraceAddress(record.address)) + ", \"rtt\": [" + rtt + "]}";
}

QByteArray StatusJson(const QString& status)
{
    return "{\"status\": " + JsonString(status) + "}";
}

}  // namespace vantrel
