#include "tools/timesync/SyncSystemClock.h"

#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "tools/shared/TcpClient.h"
#include "tools/shared/ToolServer.h"

#include <QLoggingCategory>

#include <optional>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcTimeSync, "vantrel.tools.timesync")

}  // namespace

TimeFetch FetchTime(const QString& serverSetting, std::chrono::milliseconds receiveTimeout)
{
    TimeFetch fetch;
    const std::optional<ToolServer> server = ParseToolServer(serverSetting, kTimeProtocolPort);
    if (!server) {
        fetch.status = TimeFetch::Status::NoServer;
        fetch.detail = QStringLiteral("no time server is set (\"%1\")").arg(serverSetting);
        return fetch;
    }
    TcpClient client;
    client.SetReceiveTimeout(receiveTimeout);
    switch (client.Connect(server->host, server->port, &fetch.detail)) {
    case TcpClient::Error::None:
        break;
    case TcpClient::Error::Socket:
        fetch.status = TimeFetch::Status::SocketFailed;
        return fetch;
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
        if (n < 0) {
            fetch.status = TimeFetch::Status::ReceiveFailed;
            fetch.detail = QStringLiteral("recv from %1 port %2 failed or timed out")
                               .arg(server->host)
                               .arg(server->port);
            return fetch;
        }
        if (n == 0)
            break;
        got += n;
    }
    const std::optional<std::uint32_t> value = DecodeTimeReply(QByteArray(reply, int(got)));
    if (!value) {
        fetch.status = TimeFetch::Status::ShortReply;
        fetch.detail = QStringLiteral("%1 port %2 closed the connection after %3 of 4 bytes")
                           .arg(server->host)
                           .arg(server->port)
                           .arg(got);
        return fetch;
    }
    fetch.status = TimeFetch::Status::Received;
    fetch.value = *value;
    return fetch;
}

int SyncSystemClock(bool confirm)
{
    const TimeFetch fetch = FetchTime(SettingsStore::Instance().Get(settings::TimeServer));
    switch (fetch.status) {
    case TimeFetch::Status::Received:
        break;
    case TimeFetch::Status::SocketFailed:
        MessageBox(strings::Load(strings::IDS_SOCKET_FAILED));
        return 0;
    case TimeFetch::Status::NoServer:
    case TimeFetch::Status::ConnectFailed:
        qCInfo(lcTimeSync, "%s", qPrintable(fetch.detail));
        return 0;
    case TimeFetch::Status::ReceiveFailed:
    case TimeFetch::Status::ShortReply:
        qCInfo(lcTimeSync, "%s", qPrintable(fetch.detail));
        MessageBox(strings::Load(strings::IDS_TIME_RECEIVE_FAILED), {}, PromptButtons::Ok,
                   PromptIcon::Error);
        return 0;
    }

    const ClockSetResult set = ClockSetter().SetSystemTime(fetch.Utc());
    switch (set.status) {
    case ClockSetStatus::Set:
        if (confirm)
            MessageBox(strings::Load(strings::IDS_CLOCK_UPDATED), {}, PromptButtons::Ok,
                       PromptIcon::Information);
        break;
    case ClockSetStatus::NoPrivilege:
        qCWarning(lcTimeSync, "%s", qPrintable(set.detail));
        MessageBox(QString::fromUtf8(strings::kClockNoPrivilege), {}, PromptButtons::Ok,
                   PromptIcon::Error);
        break;
    case ClockSetStatus::Refused:
        qCWarning(lcTimeSync, "%s", qPrintable(set.detail));
        MessageBox(QString::fromUtf8(strings::kClockRefused).replace(QLatin1String("%s"), set.detail),
                   {}, PromptButtons::Ok, PromptIcon::Error);
        break;
    }
    return 0;
}

bool StartSyncSystemClock(bool confirm)
{
    DetachedWorkers::Enter();
    try {
        std::thread([confirm] {
            SyncSystemClock(confirm);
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
