#include "tools/traceroute/TraceRoute.h"

#include "core/Strings.h"
#include "monitor/HostResolver.h"
#include "monitor/IpAddress.h"

namespace vantrel {
namespace {

using icmp::ProbeStatus;

bool Canceled(const ProbeCanceler* canceler)
{
    return canceler && canceler->IsCanceled();
}

QString RouterName(std::uint32_t address, IHostResolver* resolver)
{
    if (address == 0)
        return QStringLiteral("0.0.0.0");
    if (!resolver)
        return FormatAddress(address);
    const std::optional<QString> name = resolver->ReverseLookup(address);
    return name ? *name : strings::Load(strings::IDS_NA);
}

}  // namespace

TraceEnd RunTrace(IEchoProber& prober, std::uint32_t destination, const TraceOptions& options,
                  const std::function<void(const HopRecord&)>& onHop)
{
    HopRecord record;
    for (int hop = 1; hop <= kMaxHops; ++hop) {
        record.hop = hop;
        record.address = 0;
        ProbeStatus last = ProbeStatus::TimedOut;
        for (int k = 0; k < kProbesPerHop; ++k) {
            const ProbeResult r = prober.Probe(destination, hop, options.probeTimeout);
            if (r.status == ProbeStatus::Canceled || Canceled(options.canceler))
                return TraceEnd::Canceled;
            // A local failure (no route from here) has no one behind it.
            const bool answered = r.from != 0 && r.status != ProbeStatus::TimedOut &&
                                  r.status != ProbeStatus::Failed;
            record.rttMs[std::size_t(k)] = answered ? std::optional<std::uint32_t>(r.rttMs) : std::nullopt;
            // The row shows who answered the hop's last probe; when that one
            // got no answer, whoever answered an earlier probe of the hop.
            if (answered)
                record.address = r.from;
            last = r.status;
        }
        record.name = RouterName(record.address, options.resolver);
        if (onHop)
            onHop(record);
        if (last != ProbeStatus::TtlExpired)
            break;
    }
    return TraceEnd::Finished;
}

std::optional<int> CountHops(IEchoProber& prober, std::uint32_t destination,
                             std::chrono::milliseconds probeTimeout, const ProbeCanceler* canceler)
{
    int hop = 1;
    for (; hop <= kMaxHops; ++hop) {
        const ProbeResult r = prober.Probe(destination, hop, probeTimeout);
        if (r.status == ProbeStatus::Canceled || Canceled(canceler))
            return std::nullopt;
        // A probe that never left this machine measured nothing: no count
        // rather than the hop where sending failed.
        if (r.status == ProbeStatus::Failed || (r.status == ProbeStatus::Unreachable && r.from == 0))
            return std::nullopt;
        if (r.status != ProbeStatus::TtlExpired)
            break;
    }
    return std::min(hop, kMaxHops);
}

QStringList HopCells(const HopRecord& record)
{
    QStringList cells{QString::number(record.hop), record.name, FormatAddress(record.address)};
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
           ", \"address\": " + JsonString(FormatAddress(record.address)) + ", \"rtt\": [" + rtt + "]}";
}

QByteArray StatusJson(const QString& status)
{
    return "{\"status\": " + JsonString(status) + "}";
}

}  // namespace vantrel
