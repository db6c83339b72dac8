// vantrelctl timesync [--server HOST[:PORT]] [--dry-run] [--force] [--json]:
// the time of a Time Protocol server, how far the local clock is off, and the
// system clock set to it unless --dry-run. A step of more than an hour is made
// only with --force.
// Exit status: 0 when a valid time was received (and, without --dry-run, the
// clock set), 1 when no valid time was received or the output could not be
// written, 2 for a usage error, 3 when the clock was not set (the step needed
// --force, or setting it failed).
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
    const bool force = TakeFlag(args, QStringLiteral("--force"));
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("timesync: unexpected argument '%1'").arg(args.first()));
    if (server.isEmpty())
        server = SettingsStore::Instance().Get(settings::TimeServer);

    const TimeFetch fetch = FetchTime(server);
    if (fetch.status == TimeFetch::Status::InvalidTime) {
        std::fprintf(stderr, "vantrelctl: the time from %s cannot be right: %s\n", qPrintable(server),
                     qPrintable(fetch.detail));
        return 1;
    }
    if (fetch.status != TimeFetch::Status::Received) {
        std::fprintf(stderr, "vantrelctl: no time received from %s: %s\n", qPrintable(server),
                     qPrintable(fetch.detail));
        return 1;
    }

    ClockSetResult set{ClockSetStatus::Refused, QStringLiteral("dry run")};
    const bool tooLarge = IsLargeClockStep(fetch.offsetMs) && !force;
    if (!dryRun && !tooLarge)
        set = ClockSetter().SetSystemTime(ClockTargetNow(fetch), true);

    const QByteArray iso = Iso8601(fetch.Utc()).toLatin1();
    const long long seconds = static_cast<long long>(fetch.serverSeconds);
    // Seconds the server is ahead of the local clock (negative: behind).
    const double offset = double(fetch.offsetMs) / 1000.0;
    if (json) {
        std::printf("{\"time\": \"%s\", \"seconds\": %lld, \"offset\": %.3f, \"set\": %s}\n",
                    iso.constData(), seconds, offset, set.Ok() ? "true" : "false");
    } else {
        std::printf("%s (%lld seconds since 1970), the local clock is %.3f seconds %s, clock %s\n",
                    iso.constData(), seconds, offset < 0 ? -offset : offset,
                    offset < 0 ? "ahead" : "behind",
                    set.Ok()        ? "set"
                    : dryRun        ? "not set (dry run)"
                    : tooLarge      ? "not set (more than an hour: --force sets it)"
                                    : "not set");
    }
    if (!dryRun && tooLarge) {
        std::fprintf(stderr,
                     "vantrelctl: the clock was not set: it is %.0f seconds off, more than an hour; "
                     "give --force to set it anyway\n",
                     offset < 0 ? -offset : offset);
        return FinishOutput(3);
    }
    if (!dryRun && !set.Ok()) {
        std::fprintf(stderr, "vantrelctl: the clock was not set: %s\n", qPrintable(set.detail));
        return FinishOutput(3);
    }
    return FinishOutput(0);
}

const Registration registration{"timesync",
                                "timesync [--server HOST[:PORT]] [--dry-run] [--force] [--json]",
                                "sets the clock from a Time Protocol server", &RunTimeSync};

}  // namespace
}  // namespace vantrel::cli
