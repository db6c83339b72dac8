// vantrelctl trace ADDRESS: the trace route's rows as the dialog shows them,
// then its end; vantrelctl hops ADDRESS: the hop count the website panel shows.
#include "cli/Subcommand.h"
#include "core/Strings.h"
#include "monitor/HostResolver.h"
#include "monitor/IpAddress.h"
#include "tools/traceroute/EchoProber.h"
#include "tools/traceroute/TraceRoute.h"

#include <cstdio>
#include <optional>

namespace vantrel::cli {

namespace {

struct Target {
    std::uint32_t address = 0;
    std::optional<ProbeKind> kind;  // nothing: as the monitor chooses (VANTREL_TRACE_PROBE)
};

OpenedProber Open(const Target& t)
{
    return t.kind ? OpenEchoProber(*t.kind, nullptr) : OpenDefaultEchoProber(nullptr);
}

// Takes --probe and the one address (dotted, or a name to resolve) from args;
// nothing after printing a usage error into `status`.
std::optional<Target> ParseTarget(const char* command, QStringList& args, int& status)
{
    Target t;
    const QString kind = TakeOption(args, QStringLiteral("--probe"));
    if (!kind.isEmpty()) {
        t.kind = ProbeKindFromName(kind);
        if (!t.kind) {
            status = UsageError(QStringLiteral("%1: --probe takes auto, raw, icmp or udp").arg(QLatin1String(command)));
            return std::nullopt;
        }
    }
    if (args.size() != 1) {
        status = UsageError(args.isEmpty() ? QStringLiteral("%1: which address?").arg(QLatin1String(command))
                                           : QStringLiteral("%1: unexpected argument '%2'")
                                                 .arg(QLatin1String(command), args.at(1)));
        return std::nullopt;
    }
    if (const std::optional<quint32> a = ParseAddress(args.first())) {
        t.address = *a;
    } else if (const std::optional<quint32> r = SystemResolver().Resolve(args.first())) {
        t.address = *r;
    } else {
        std::fprintf(stderr, "vantrelctl: %s: cannot resolve '%s'\n", command, qPrintable(args.first()));
        status = 1;
        return std::nullopt;
    }
    if (t.address == 0) {
        status = UsageError(QStringLiteral("%1: 0.0.0.0 is no destination").arg(QLatin1String(command)));
        return std::nullopt;
    }
    return t;
}

int RunTraceCommand(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    const bool numeric = TakeFlag(args, QStringLiteral("--numeric"));
    int status = 0;
    const std::optional<Target> target = ParseTarget("trace", args, status);
    if (!target)
        return status;

    OpenedProber opened = Open(*target);
    if (!opened.prober) {
        const QString failure = QString::fromLatin1(strings::kTraceNoSocket).arg(opened.error);
        if (json)
            std::printf("%s\n", StatusJson(failure).constData());
        std::fprintf(stderr, "vantrelctl: trace: %s\n", qPrintable(failure));
        return 1;
    }
    SystemResolver resolver;
    TraceOptions options;
    options.resolver = numeric ? nullptr : &resolver;
    RunTrace(*opened.prober, target->address, options, [json](const HopRecord& record) {
        if (json) {
            std::printf("%s\n", HopJson(record).constData());
        } else {
            const QStringList c = HopCells(record);
            std::printf("%2s  %-30s  %-15s  %7s  %7s  %7s\n", qPrintable(c[0]), qPrintable(c[1]),
                        qPrintable(c[2]), qPrintable(c[3]), qPrintable(c[4]), qPrintable(c[5]));
        }
        std::fflush(stdout);
    });
    const QString finished = strings::Load(strings::IDS_TRACE_FINISHED);
    if (json)
        std::printf("%s\n", StatusJson(finished).constData());
    else
        std::printf("%s\n", qPrintable(finished));
    return 0;
}

int RunHopsCommand(const QStringList& arguments)
{
    QStringList args = arguments;
    int status = 0;
    const std::optional<Target> target = ParseTarget("hops", args, status);
    if (!target)
        return status;
    OpenedProber opened = Open(*target);
    if (!opened.prober) {
        std::fprintf(stderr, "vantrelctl: hops: %s\n",
                     qPrintable(QString::fromLatin1(strings::kTraceNoSocket).arg(opened.error)));
        return 1;
    }
    const std::optional<int> hops = CountHops(*opened.prober, target->address);
    if (!hops) {
        std::fprintf(stderr, "vantrelctl: hops: the probes could not be sent to %s\n",
                     qPrintable(FormatAddress(target->address)));
        return 1;
    }
    std::printf("%d\n", *hops);
    return 0;
}

const Registration traceRegistration{
    "trace", "trace ADDRESS [--json] [--numeric] [--probe auto|raw|icmp|udp]",
    "trace-route rows, as the dialog shows them", &RunTraceCommand};
const Registration hopsRegistration{"hops", "hops ADDRESS [--probe auto|raw|icmp|udp]", "hop count",
                                    &RunHopsCommand};

}  // namespace

}  // namespace vantrel::cli
