#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace vantrel {
namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
constexpr qsizetype kMaxDisplayKey = 64;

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

QString SingleInstance::DisplayKey(const QString& platform, const QString& x11Display,
                                   const QString& waylandDisplay)
{
    const QString p = platform.toLower();
    QString key;
    if (p.startsWith(QLatin1String("wayland"))) {
        // libwayland's default socket when WAYLAND_DISPLAY is unset.
        key = QStringLiteral("wl") +
              (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    } else if (p == QLatin1String("offscreen") || p == QLatin1String("minimal")) {
        return {};
    } else if (!x11Display.isEmpty()) {
        // [host]:display[.screen]. The screens of one X server are one
        // desktop; "unix" is the local host by another name.
        const qsizetype colon = x11Display.lastIndexOf(QLatin1Char(':'));
        QString host = colon >= 0 ? x11Display.left(colon) : QString();
        QString number = colon >= 0 ? x11Display.mid(colon + 1) : x11Display;
        if (const qsizetype dot = number.indexOf(QLatin1Char('.')); dot >= 0)
            number.truncate(dot);
        if (host == QLatin1String("unix"))
            host.clear();
        key = QStringLiteral("x") + host + QLatin1Char(':') + number;
    } else if (!waylandDisplay.isEmpty()) {
        key = QStringLiteral("wl") + waylandDisplay;
    } else {
        return {};
    }
    for (QChar& c : key) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('.') || c == QLatin1Char(':') ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            c = QLatin1Char('_');
    }
    // An abstract socket name has at most 107 bytes; "vantrel-<uid>-" takes
    // up to 19 of them.
    key.truncate(kMaxDisplayKey);
    return key;
}

QString SingleInstance::DefaultName(const QString& displayKey)
{
    QString name = QStringLiteral("vantrel-%1").arg(static_cast<qulonglong>(getuid()));
    if (!displayKey.isEmpty())
        name += QLatin1Char('-') + displayKey;
    return name;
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
        switch (AskPrimary(left)) {
        case Answer::Activated:
            return Role::Secondary;
        case Answer::OtherUser:
            return Role::OtherUser;
        case Answer::NoAnswer:
            break;
        }
        QThread::msleep(20);
    }
    return Role::Failed;
}

SingleInstance::Answer SingleInstance::AskPrimary(int timeoutMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return Answer::NoAnswer;
    // Anyone can listen on an abstract name first. A listener of another user
    // is not our monitor: it is told nothing, and its answer means nothing.
    const long uid = PeerUid(&socket);
    if (uid != static_cast<long>(getuid())) {
        m_otherUid = static_cast<uid_t>(uid);
        socket.abort();
        return uid < 0 ? Answer::NoAnswer : Answer::OtherUser;
    }
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Answer::NoAnswer;
    // The answer says the request was taken.
    while (socket.bytesAvailable() < static_cast<qint64>(sizeof kAnswer - 1)) {
        if (!socket.waitForReadyRead(timeoutMs))
            return Answer::NoAnswer;
    }
    return socket.readAll().startsWith(kAnswer) ? Answer::Activated : Answer::NoAnswer;
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Abstract names carry no permissions: anyone may connect. Only a
        // process of our own user may bring the monitor forward.
        if (const long uid = PeerUid(socket); uid != static_cast<long>(getuid())) {
            if (uid < 0)
                std::fprintf(stderr, "vantrel: refused an activation request whose sender's user "
                                     "cannot be read\n");
            else
                std::fprintf(stderr, "vantrel: refused an activation request from another user "
                                     "(uid %ld)\n", uid);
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
