#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";

// The peer's user id, or -1 when it cannot be read.
long PeerUid(const QLocalSocket* socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long>(cred.uid);
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultName()
{
    return QStringLiteral("vantrel-%1").arg(static_cast<qulonglong>(getuid()));
}

SingleInstance::Role SingleInstance::Start(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Listening and asking alternate until one of them works: the primary may
    // have just died (its name is then free), or may be starting (not yet
    // accepting).
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto* server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server->listen(m_name)) {
            m_server = server;
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
            return Role::Primary;
        }
        delete server;
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        if (left <= 0)
            break;
        if (AskPrimary(left))
            return Role::Secondary;
        QThread::msleep(20);
    }
    return Role::Failed;
}

bool SingleInstance::AskPrimary(int timeoutMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer says the request was taken; a primary of another user (which
    // cannot have this name unless it chose it) never answers.
    while (socket.bytesAvailable() < static_cast<qint64>(sizeof kAnswer - 1)) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith(kAnswer);
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (PeerUid(socket) != static_cast<long>(getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(64);
            if (line == kRequest) {
                socket->write(kAnswer);
                socket->flush();
                Q_EMIT activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace vantrel
