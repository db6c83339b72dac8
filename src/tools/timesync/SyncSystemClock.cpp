/*
 * Fetches the time from a Time Protocol server and steps the system clock to it. FetchTime()
 * connects with a TcpClient under one deadline, collects the 4 reply bytes, checks the number
 * against the build time and turns it into an offset from the local clock. SyncSystemClock() reads
 * the server setting, runs FetchTime(), then either reports the failure or, after the large-step
 * check, hands the local time plus that offset to the current ClockSetter(); fromCommand decides
 * whether messages appear and a password may be asked for. StartSyncSystemClock() runs the same on
 * a detached thread.
 */
#include "tools/timesync/SyncSystemClock.h"

#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "tools/shared/TcpClient.h"
#include "tools/shared/ToolServer.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcTimeSync, "vantrel.tools.timesync")

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SystemTime UtcFromMs(std::int64_t ms)
{
    // Splits into seconds and a remainder in 0..999, rounding toward minus infinity: -1 ms gives
    // seconds -1 and rest 999, that is 1969-12-31T23:59:59.999Z.
    std::int64_t seconds = ms / 1000;
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    SystemTime t = UtcSystemTime(seconds);
    t.milliseconds = int(rest);
    return t;
}

}  // namespace

TimeFetch FetchTime(const QString& serverSetting, std::chrono::milliseconds deadline,
                    std::int64_t buildSeconds, StopSwitch* stop)
{
    TimeFetch fetch;
    // A setting without a port gets port 37; one that names no host ends here with NoServer.
    const std::optional<ToolServer> server = ParseToolServer(serverSetting, kTimeProtocolPort);
    if (!server) {
        fetch.status = TimeFetch::Status::NoServer;
        fetch.detail = QStringLiteral("no time server is set (\"%1\")").arg(serverSetting);
        return fetch;
    }
    TcpClient client(stop);
    const auto started = TcpClient::Clock::now();
    client.SetDeadline(started + deadline);
    switch (client.Connect(server->host, server->port, &fetch.detail)) {
    case TcpClient::Error::None:
        break;
    case TcpClient::Error::Socket:
        fetch.status = TimeFetch::Status::SocketFailed;
        return fetch;
    // Every other connect error is ConnectFailed; the client has already written its reason into
    // detail.
    default:
        fetch.status = TimeFetch::Status::ConnectFailed;
        return fetch;
    }

    // The client sends nothing. The 4 bytes may come in more than one
    // segment; the server closing the connection before all 4 is a short
    // reply, which must never set the clock.
    char reply[kTimeReplyBytes];
    qint64 got = 0;
    while (got < kTimeReplyBytes) {
        const qint64 n = client.Receive(reply + got, kTimeReplyBytes - got);
        // A negative count is a failure; TimedOut() tells a passed deadline apart so the message
        // can say how many bytes had come.
        if (n < 0) {
            fetch.status = TimeFetch::Status::ReceiveFailed;
            fetch.detail = client.TimedOut()
                               ? QStringLiteral("%1 port %2 sent %3 of 4 bytes within %4 ms")
                                     .arg(server->host)
                                     .arg(server->port)
                                     .arg(got)
                                     .arg(deadline.count())
                               : QStringLiteral("recv from %1 port %2 failed")
                                     .arg(server->host)
                                     .arg(server->port);
            return fetch;
        }
        // Zero means the server closed the connection; the loop stops short and the decode below
        // turns fewer than 4 bytes into ShortReply.
        if (n == 0)
            break;
        got += n;
    }
    // Both clocks are read right after the last byte: arrived closes the round trip, localMs is
    // what the offset is measured against.
    const auto arrived = TcpClient::Clock::now();
    const std::int64_t localMs = NowMs();
    const std::optional<std::uint32_t> value = DecodeTimeReply(QByteArray(reply, int(got)));
    if (!value) {
        fetch.status = TimeFetch::Status::ShortReply;
        fetch.detail = QStringLiteral("%1 port %2 closed the connection after %3 of 4 bytes")
                           .arg(server->host)
                           .arg(server->port)
                           .arg(got);
        return fetch;
    }
    fetch.value = *value;
    const std::optional<std::int64_t> seconds = ServerTimeUnix(*value, buildSeconds);
    if (!seconds) {
        fetch.status = TimeFetch::Status::InvalidTime;
        // Filled only so the message can show the rejected time; the InvalidTime status keeps it
        // from setting the clock.
        fetch.serverSeconds = TimeProtocolToUnix(*value);
        fetch.detail = QStringLiteral("%1 port %2 sent %3 (%4), which lies before this program was "
                                      "built (%5) or more than 68 years after")
                           .arg(server->host)
                           .arg(server->port)
                           .arg(*value)
                           .arg(Iso8601(fetch.Utc()), Iso8601(UtcSystemTime(buildSeconds)).left(10));
        return fetch;
    }
    fetch.status = TimeFetch::Status::Received;
    fetch.serverSeconds = *seconds;
    fetch.roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - client.ConnectStarted());
    // Example: server 1,000 s, round trip 200 ms, local clock 999,500 ms gives 1,000,000 + 100 -
    // 999,500 = 600, so the local clock is 0.6 s behind.
    fetch.offsetMs = *seconds * 1000 + fetch.roundTrip.count() / 2 - localMs;
    return fetch;
}

SystemTime ClockTargetNow(const TimeFetch& fetch)
{
    return UtcFromMs(NowMs() + fetch.offsetMs);
}

bool IsLargeClockStep(std::int64_t offsetMs)
{
    // Strictly greater: an offset of exactly 3,600,000 ms is not a large step.
    return std::llabs(offsetMs) > std::chrono::milliseconds(kLargeClockStep).count();
}

QString LargeStepQuestion(std::int64_t offsetMs)
{
    // Rounds half up to whole hours: 5,400,000 ms gives (5,400,000 + 1,800,000) / 3,600,000 = 2,
    // while 5,399,999 gives 1.
    const std::int64_t hours = (std::llabs(offsetMs) + 1800000) / 3600000;
    const QString amount = hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
    // A positive offset means the local clock is behind the server.
    return QString::fromUtf8(offsetMs > 0 ? strings::kClockBehindAsk : strings::kClockAheadAsk).arg(amount);
}

int SyncSystemClock(bool fromCommand, const std::shared_ptr<StopSwitch>& stop,
                    const std::function<void()>& checked)
{
    const QString setting = SettingsStore::Instance().Get(settings::TimeServer);
    const TimeFetch fetch = FetchTime(setting, kTimeExchangeDeadline, BuildUnixSeconds(), stop.get());
    // Called before the cancel check, so it runs for a cancelled synchronisation too.
    if (checked)
        checked();
    // A switch thrown at any point up to here discards whatever the fetch found, a good time
    // included.
    if (stop && stop->Stopped()) {
        qCInfo(lcTimeSync, "the clock synchronisation with %s was cancelled", qPrintable(setting));
        return 0;
    }
    // Every status but Received returns from its case, so only a received time reaches the step
    // check.
    switch (fetch.status) {
    case TimeFetch::Status::Received:
        break;
    case TimeFetch::Status::SocketFailed:
        qCWarning(lcTimeSync, "%s", qPrintable(fetch.detail));
        if (fromCommand)
            MessageBox(strings::Load(strings::IDS_SOCKET_FAILED));
        return 0;
    case TimeFetch::Status::NoServer:
    case TimeFetch::Status::ConnectFailed:
        qCInfo(lcTimeSync, "%s", qPrintable(fetch.detail));
        // Asked for by the user: a failure is said, never left to the log.
        if (fromCommand)
            MessageBox(QString::fromUtf8(strings::kClockServerUnreachable).arg(fetch.detail), {},
                       PromptButtons::Ok, PromptIcon::Error);
        return 0;
    case TimeFetch::Status::ReceiveFailed:
    case TimeFetch::Status::ShortReply:
        qCInfo(lcTimeSync, "%s", qPrintable(fetch.detail));
        if (fromCommand)
            MessageBox(strings::Load(strings::IDS_TIME_RECEIVE_FAILED), {}, PromptButtons::Ok,
                       PromptIcon::Error);
        return 0;
    case TimeFetch::Status::InvalidTime:
        qCWarning(lcTimeSync, "%s", qPrintable(fetch.detail));
        if (fromCommand)
            MessageBox(QString::fromUtf8(strings::kClockInvalidTime).arg(Iso8601(fetch.Utc())), {},
                       PromptButtons::Ok, PromptIcon::Error);
        return 0;
    }

    if (IsLargeClockStep(fetch.offsetMs)) {
        if (!fromCommand) {
            // Logs the negated offset, the local clock's lead over the server, so a clock that is
            // behind shows a negative number.
            qCWarning(lcTimeSync, "the clock is %lld ms off the time of %s; a step of more than %lld s "
                                  "is not made at start-up",
                      static_cast<long long>(-fetch.offsetMs), qPrintable(setting),
                      static_cast<long long>(kLargeClockStep.count()));
            return 0;
        }
        // Any answer other than Yes leaves the clock alone.
        if (MessageBox(LargeStepQuestion(fetch.offsetMs), {}, PromptButtons::YesNo,
                       PromptIcon::Question) != PromptResult::Yes) {
            qCInfo(lcTimeSync, "a step of %lld ms was declined", static_cast<long long>(fetch.offsetMs));
            return 0;
        }
    }

    // fromCommand doubles as the interactive flag, so only the command may make the time service
    // ask for a password.
    const ClockSetResult set = ClockSetter().SetSystemTime(ClockTargetNow(fetch), fromCommand);
    switch (set.status) {
    case ClockSetStatus::Set:
        qCInfo(lcTimeSync, "clock stepped by %lld ms to the time of %s",
               static_cast<long long>(fetch.offsetMs), qPrintable(setting));
        if (fromCommand)
            MessageBox(strings::Load(strings::IDS_CLOCK_UPDATED), {}, PromptButtons::Ok,
                       PromptIcon::Information);
        break;
    case ClockSetStatus::NoPrivilege:
        qCWarning(lcTimeSync, "%s", qPrintable(set.detail));
        if (fromCommand)
            MessageBox(QString::fromUtf8(strings::kClockNoPrivilege), {}, PromptButtons::Ok,
                       PromptIcon::Error);
        break;
    case ClockSetStatus::Refused:
        qCWarning(lcTimeSync, "%s", qPrintable(set.detail));
        if (fromCommand)
            MessageBox(QString::fromUtf8(strings::kClockRefused).replace(QLatin1String("%s"), set.detail),
                       {}, PromptButtons::Ok, PromptIcon::Error);
        break;
    }
    return 0;
}

bool StartSyncSystemClock(bool fromCommand, std::shared_ptr<StopSwitch> stop,
                          std::function<void()> checked)
{
    // Entered before the thread is created, so the count already includes it while it starts; each
    // path below pairs it with one Leave().
    DetachedWorkers::Enter();
    try {
        // stop and checked are moved into the lambda, so the thread holds its own reference to the
        // StopSwitch for as long as it runs.
        std::thread([fromCommand, stop = std::move(stop), checked = std::move(checked)] {
            SyncSystemClock(fromCommand, stop, checked);
            DetachedWorkers::Leave();
        }).detach();
    } catch (const std::system_error& e) {
        qCWarning(lcTimeSync, "cannot start the clock synchronisation: %s", e.what());
        DetachedWorkers::Leave();
        return false;
    }
    return true;
}

}  // namespace vantrel
