// vantrelctl timesync [--server HOST[:PORT]] [--dry-run] [--force] [--json]:
// the time of a Time Protocol server, how far the local clock is off, and the
// system clock set to it unless --dry-run. A step of more than an hour is made
// only with --force.
// Exit status: 0 when a valid time was received (and, without --dry-run, the
// clock set), 1 when no valid time was received or the output could not be
// written, 2 for a usage error, 3 when the clock was not set (the step needed
// --force, or setting it failed). With --json the one line on standard output
// is an object in every case: "outcome" is ok, failed (no valid time) or
// not_set, and "reason" says why when it is not ok.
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
    if (fetch.status != TimeFetch::Status::Received) {
        const QString reason = fetch.status == TimeFetch::Status::InvalidTime
                                   ? QStringLiteral("the time from %1 cannot be right: %2").arg(server, fetch.detail)
                                   : QStringLiteral("no time received from %1: %2").arg(server, fetch.detail);
        if (json)
            PrintFailureJson(reason);
        PrintError(reason);
        return FinishOutput(1);
    }

    ClockSetResult set{ClockSetStatus::Refused, QStringLiteral("dry run")};
    const bool tooLarge = IsLargeClockStep(fetch.offsetMs) && !force;
    if (!dryRun && !tooLarge)
        set = ClockSetter().SetSystemTime(ClockTargetNow(fetch), true);

    const QByteArray iso = Iso8601(fetch.Utc()).toLatin1();
    const long long seconds = static_cast<long long>(fetch.serverSeconds);
    // Seconds the server is ahead of the local clock (negative: behind).
    const double offset = double(fetch.offsetMs) / 1000.0;
    // Why the clock was not set when it was to be set; empty otherwise.
    const QString notSet =
        dryRun || set.Ok() ? QString()
        : tooLarge         ? QStringLiteral("the clock was not set: it is %1 seconds off, more than an hour; "
                                            "give --force to set it anyway")
                                 .arg(offset < 0 ? -offset : offset, 0, 'f', 0)
                           : QStringLiteral("the clock was not set: %1").arg(set.detail);
    if (json) {
        // "outcome": ok, or not_set with the "reason" (exit status 3).
        const QByteArray reason = notSet.isEmpty() ? QByteArray() : ", \"reason\": " + JsonString(notSet);
        std::printf("{\"outcome\": \"%s\", \"time\": \"%s\", \"seconds\": %lld, \"offset\": %.3f, \"set\": %s%s}\n",
                    notSet.isEmpty() ? "ok" : "not_set", iso.constData(), seconds, offset, set.Ok() ? "true" : "false",
                    reason.constData());
    } else {
        std::printf("%s (%lld seconds since 1970), the local clock is %.3f seconds %s, clock %s\n",
                    iso.constData(), seconds, offset < 0 ? -offset : offset,
                    offset < 0 ? "ahead" : "behind",
                    set.Ok()        ? "set"
                    : dryRun        ? "not set (dry run)"
                    : tooLarge      ? "not set (more than an hour: --force sets it)"
                                    : "not set");
    }
    if (!notSet.isEmpty()) {
        PrintError(notSet);
        return FinishOutput(3);
    }
    return FinishOutput(0);
}

const Registration registration{"timesync",
                                "timesync [--server HOST[:PORT]] [--dry-run] [--force] [--json]",
                                "sets the clock from a Time Protocol server", &RunTimeSync};

}  // namespace
}  // namespace vantrel::cli
