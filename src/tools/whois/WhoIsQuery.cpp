#include "tools/whois/WhoIsQuery.h"

#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "tools/shared/ToolServer.h"

#include <QLoggingCategory>

#include <system_error>
#include <thread>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcWhoIs, "vantrel.tools.whois")

}  // namespace

std::optional<QByteArray> QueryWhoIsServer(const QByteArray& text, const QString& serverSetting,
                                           StopSwitch* stop, QString* detail,
                                           std::chrono::milliseconds idleTimeout)
{
    const std::optional<ToolServer> server = ParseToolServer(serverSetting, kWhoIsPort);
    if (!server) {
        // An empty setting (the page saved no selection) names no server.
        if (detail)
            *detail = QStringLiteral("no WhoIs server is set (\"%1\")").arg(serverSetting);
        return std::nullopt;
    }
    TcpClient client(stop);
    client.SetReceiveTimeout(idleTimeout);
    QString why;
    const TcpClient::Error error = client.Connect(server->host, server->port, &why);
    if (detail)
        *detail = why;
    if (error == TcpClient::Error::Socket)
        MessageBox(strings::Load(strings::IDS_SOCKET_FAILED));
    if (error != TcpClient::Error::None) {
        qCInfo(lcWhoIs, "%s", qPrintable(why));
        return std::nullopt;
    }
    client.SendAll(text + "\r\n");

    // Blocks are appended until the server closes, a receive fails or the
    // buffer is full; the rest of a longer answer is never read.
    QByteArray received(kMaxWhoIsAnswer, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < kMaxWhoIsAnswer) {
        const qint64 n = client.Receive(received.data() + length, kMaxWhoIsAnswer - length);
        if (n <= 0)
            break;  // closed, or failed (a stop among others): keep what came
        length += n;
    }
    received.truncate(length);
    return WhoIsAnswer(received);
}

WhoIsResult LookUpWhoIs(const QString& query, StopSwitch* stop,
                        const std::optional<QString>& serverSetting)
{
    return RunWhoIsLookup(query, [&](const QByteArray& text) {
        // The setting is read for every query, so a change on the page counts
        // from the next one.
        const QString server =
            serverSetting ? *serverSetting : SettingsStore::Instance().Get(settings::WhoIs);
        return QueryWhoIsServer(text, server, stop);
    });
}

bool CWhoIsThread::Start(const QString& query, std::shared_ptr<StopSwitch> stop, Deliver deliver)
{
    // Counted before the thread exists, so a close that comes at once knows a
    // worker may still be inside a network call.
    DetachedWorkers::Enter();
    try {
        std::thread([query, stop = std::move(stop), deliver = std::move(deliver)] {
            const WhoIsResult result = LookUpWhoIs(query, stop.get());
            if (deliver)
                deliver(result);
            DetachedWorkers::Leave();
        }).detach();
    } catch (const std::system_error& e) {
        qCWarning(lcWhoIs, "cannot start the WhoIs worker: %s", e.what());
        DetachedWorkers::Leave();
        return false;
    }
    return true;
}

}  // namespace vantrel
