// vantrelctl timesync [--server HOST[:PORT]] [--dry-run] [--json]: the time
// of a Time Protocol server, and the system clock set to it unless --dry-run.
// Exit status: 0 when the time was received (and, without --dry-run, the clock
// set), 1 when no time was received, 3 when the clock could not be set.
#include "cli/Subcommand.h"
#include "core/SettingsStore.h"
#include "tools/timesync/SyncSystemClock.h"

#include <cstdio>

namespace vantrel::cli {
namespace {

int RunTimeSync(const QStringList& arguments)
{
    QStringList args = arguments;
    QString server = TakeOption(args, QStringLiteral("--server"));
    const bool dryRun = TakeFlag(args, QStringLiteral("--dry-run"));
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("timesync: unexpected argument '%1'").arg(args.first()));
    if (server.isEmpty())
        server = SettingsStore::Instance().Get(settings::TimeServer);

    const TimeFetch fetch = FetchTime(server);
    if (fetch.status != TimeFetch::Status::Received) {
        std::fprintf(stderr, "vantrelctl: no time received from %s: %s\n", qPrintable(server),
                     qPrintable(fetch.detail));
        return 1;
    }
    const SystemTime utc = fetch.Utc();
    ClockSetResult set{ClockSetStatus::Refused, QStringLiteral("dry run")};
    if (!dryRun)
        set = ClockSetter().SetSystemTime(utc);

    const QByteArray iso = Iso8601(utc).toLatin1();
    const long long seconds = static_cast<long long>(TimeProtocolToUnix(fetch.value));
    if (json)
        std::printf("{\"time\": \"%s\", \"seconds\": %lld, \"set\": %s}\n", iso.constData(), seconds,
                    set.Ok() ? "true" : "false");
    else
        std::printf("%s (%lld seconds since 1970), clock %s\n", iso.constData(), seconds,
                    set.Ok() ? "set" : dryRun ? "not set (dry run)" : "not set");
    if (!dryRun && !set.Ok()) {
        std::fprintf(stderr, "vantrelctl: the clock was not set: %s\n", qPrintable(set.detail));
        return 3;
    }
    return 0;
}

const Registration registration{"timesync", "timesync [--server HOST[:PORT]] [--dry-run] [--json]",
                                "sets the clock from a Time Protocol server", &RunTimeSync};

}  // namespace
}  // namespace vantrel::cli
