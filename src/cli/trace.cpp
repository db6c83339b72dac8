// vantrelctl trace ADDRESS: the trace route's rows as the dialog shows them,
// then its end; vantrelctl hops ADDRESS: the hop count the website panel shows.
#include "cli/Subcommand.h"
#include "core/Strings.h"
#include "core/TerminalText.h"
#include "monitor/HostResolver.h"
#include "monitor/IpAddress.h"
#include "tools/traceroute/EchoProber.h"
#include "tools/traceroute/TraceRoute.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vantrel::cli {

namespace {

struct Target {
    TraceAddress address;
    std::optional<ProbeKind> kind;  // nothing: as the monitor chooses (VANTREL_TRACE_PROBE)
};

// Writes one line to standard output and flushes it, so a full disk or a
// closed descriptor shows at once. False, with errno set, when it could not.
bool WriteLine(const QByteArray& line)
{
    errno = 0;
    const QByteArray bytes = line + '\n';
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) != std::size_t(bytes.size()) ||
        std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    return true;
}

int WriteFailed(const char* command)
{
    std::fprintf(stderr, "vantrelctl: %s: cannot write to standard output: %s\n", command, std::strerror(errno));
    return 1;
}

// The row as text: host names come from reverse lookups, which another party
// controls, so their control characters never reach the terminal.
QByteArray TextRow(const HopRecord& record)
{
    const QStringList c = HopCells(record);
    const QString gap = QStringLiteral("  ");
    return (c[0].rightJustified(2) + gap + SanitizeForTerminal(c[1]).leftJustified(30) + gap + c[2].leftJustified(15) +
            gap + c[3].rightJustified(7) + gap + c[4].rightJustified(7) + gap + c[5].rightJustified(7))
        .toLocal8Bit();
}

OpenedProber Open(const Target& t)
{
    return t.kind ? OpenEchoProber(*t.kind, nullptr, t.address.v6)
                  : OpenDefaultEchoProber(nullptr, t.address.v6);
}

// The name's first IPv4 address, or its first IPv6 address when it has none.
std::optional<TraceAddress> ResolveName(const QString& name)
{
    if (const std::optional<quint32> v4 = SystemResolver().Resolve(name))
        return TraceAddress(*v4);
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<TraceAddress> address;
    for (const addrinfo* a = found; a && !address; a = a->ai_next) {
        if (a->ai_family != AF_INET6 || a->ai_addrlen < sizeof(sockaddr_in6))
            continue;
        std::uint8_t bytes[16];
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
        address = TraceAddress::V6(bytes);
    }
    ::freeaddrinfo(found);
    return address;
}

// Takes --probe and the one address (dotted, or a name to resolve) from args;
// nothing after printing a usage error into `status`. With `json`, a name that
// cannot be resolved is told on standard output as well.
std::optional<Target> ParseTarget(const char* command, QStringList& args, int& status, bool json = false)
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
    if (const std::optional<TraceAddress> a = ParseTraceAddress(args.first())) {
        t.address = *a;
    } else if (const std::optional<TraceAddress> r = ResolveName(args.first())) {
        t.address = *r;
    } else {
        const QString reason = QStringLiteral("cannot resolve '%1'").arg(args.first());
        if (json)
            PrintFailureJson(reason);
        std::fprintf(stderr, "vantrelctl: %s: %s\n", command, qPrintable(reason));
        status = FinishOutput(1);
        return std::nullopt;
    }
    if (t.address.IsUnspecified()) {
        status = UsageError(QStringLiteral("%1: %2 is no destination")
                                .arg(QLatin1String(command), FormatTraceAddress(t.address)));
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
    const std::optional<Target> target = ParseTarget("trace", args, status, json);
    if (!target)
        return status;

    OpenedProber opened = Open(*target);
    if (!opened.prober) {
        const QString failure = QString::fromLatin1(strings::kTraceNoSocket).arg(opened.error);
        if (json)
            PrintFailureJson(failure);
        std::fprintf(stderr, "vantrelctl: trace: %s\n", qPrintable(failure));
        return FinishOutput(1);
    }
    SystemResolver resolver;
    // A failed write ends the trace: nobody would see the rest.
    ProbeCanceler stop;
    bool written = true;
    TraceOptions options;
    options.resolver = numeric ? nullptr : &resolver;
    options.canceler = &stop;
    RunTrace(*opened.prober, target->address, options, [&](const HopRecord& record) {
        if (!WriteLine(json ? HopJson(record) : TextRow(record))) {
            written = false;
            stop.Cancel();
        }
    });
    if (!written)
        return WriteFailed("trace");
    const QString finished = strings::Load(strings::IDS_TRACE_FINISHED);
    if (!WriteLine(json ? StatusJson(finished) : finished.toLocal8Bit()))
        return WriteFailed("trace");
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
    const HopCount count = CountHops(*opened.prober, target->address);
    if (!count.hops) {
        std::fprintf(stderr, "vantrelctl: hops: %s: %s\n", qPrintable(FormatTraceAddress(target->address)),
                     qPrintable(HopCountFailure(count)));
        return 1;
    }
    if (!WriteLine(QByteArray::number(*count.hops)))
        return WriteFailed("hops");
    return 0;
}

const Registration traceRegistration{
    "trace", "trace ADDRESS [--json] [--numeric] [--probe auto|raw|icmp|udp]",
    "trace-route rows, as the dialog shows them", &RunTraceCommand};
const Registration hopsRegistration{"hops", "hops ADDRESS [--probe auto|raw|icmp|udp]", "hop count",
                                    &RunHopsCommand};

}  // namespace

}  // namespace vantrel::cli
