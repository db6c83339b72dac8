#include "tools/whois/WhoIsQuery.h"

#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "tools/shared/ToolServer.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcWhoIs, "vantrel.tools.whois")

}  // namespace

WhoIsReceived QueryWhoIsServer(const QByteArray& text, const QString& serverSetting, StopSwitch* stop,
                               std::chrono::milliseconds deadline, std::chrono::milliseconds connectTimeout)
{
    WhoIsReceived received;
    const std::optional<ToolServer> server = ParseToolServer(serverSetting, kWhoIsPort);
    if (!server) {
        // An empty setting (the page saved no selection) names no server.
        received.detail = QStringLiteral("no WhoIs server is set (\"%1\")").arg(serverSetting);
        return received;
    }
    TcpClient client(stop);
    client.SetDeadline(TcpClient::Clock::now() + deadline);
    client.SetConnectTimeout(connectTimeout);
    const TcpClient::Error error = client.Connect(server->host, server->port, &received.detail);
    if (error == TcpClient::Error::Socket)
        MessageBox(strings::Load(strings::IDS_SOCKET_FAILED));
    if (error != TcpClient::Error::None) {
        qCInfo(lcWhoIs, "%s", qPrintable(received.detail));
        return received;
    }
    received.detail.clear();
    client.SendAll(text + "\r\n");

    // Blocks are appended until the server closes, a receive fails, the
    // buffer is full or the deadline passes; the rest of a longer answer is
    // never read.
    QByteArray bytes(kMaxWhoIsAnswer, Qt::Uninitialized);
    qsizetype length = 0;
    received.end = WhoIsReceived::End::Full;
    while (length < kMaxWhoIsAnswer) {
        errno = 0;
        const qint64 n = client.Receive(bytes.data() + length, kMaxWhoIsAnswer - length);
        if (n == 0) {
            received.end = WhoIsReceived::End::Closed;
            break;
        }
        if (n < 0) {
            // Keep what came.
            if (stop && stop->Stopped()) {
                received.end = WhoIsReceived::End::Stopped;
            } else if (client.TimedOut()) {
                received.end = WhoIsReceived::End::Deadline;
                received.detail = QStringLiteral("%1 port %2 did not finish within %3 ms")
                                      .arg(server->host)
                                      .arg(server->port)
                                      .arg(deadline.count());
            } else {
                received.end = WhoIsReceived::End::Failed;
                received.detail = QStringLiteral("recv from %1 port %2: %3")
                                      .arg(server->host)
                                      .arg(server->port)
                                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
            }
            qCInfo(lcWhoIs, "%s", qPrintable(received.detail));
            break;
        }
        length += n;
    }
    bytes.truncate(length);
    received.bytes = std::move(bytes);
    return received;
}

WhoIsResult LookUpWhoIs(const QString& query, StopSwitch* stop,
                        const std::optional<QString>& serverSetting, std::chrono::milliseconds deadline)
{
    return RunWhoIsLookup(query, [&](const QByteArray& text) {
        // The setting is read for every query, so a change on the page counts
        // from the next one.
        const QString server =
            serverSetting ? *serverSetting : SettingsStore::Instance().Get(settings::WhoIs);
        return QueryWhoIsServer(text, server, stop, deadline);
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
