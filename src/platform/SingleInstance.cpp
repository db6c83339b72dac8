#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace vantrel {
namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
constexpr qsizetype kMaxDisplayKey = 64;
// A request line is short; a peer that sends this many bytes without a
// line end is not a start of ours and is dropped.
constexpr qsizetype kMaxLine = 64;

// The abstract address of name: a zero byte, then the name without a
// terminating zero, the address length counting exactly those bytes.
socklen_t AbstractAddress(const QString& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = name.toUtf8();
    const std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, bytes.constData(), n);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// The peer's user id, or -1 when it cannot be read.
long PeerUid(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<long>(cred.uid);
}

// Waits until fd is ready for events, within what is left of timeoutMs.
bool WaitFor(int fd, short events, const QElapsedTimer& clock, int timeoutMs)
{
    for (;;) {
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Closes the descriptor when it goes out of scope.
struct ScopedFd {
    int fd;
    ~ScopedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name)
{
}

SingleInstance::~SingleInstance()
{
    for (auto& [fd, peer] : m_peers) {
        delete peer.notifier;
        ::close(fd);
    }
    delete m_listenNotifier;
    if (m_listener >= 0)
        ::close(m_listener);
}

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
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    // Listening and asking alternate until one of them works: the primary may
    // have just died (its name is then free), or may be starting (not yet
    // accepting).
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            ::listen(fd, SOMAXCONN) == 0) {
            m_listener = fd;
            m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_listenNotifier, &QSocketNotifier::activated, this,
                    &SingleInstance::OnNewConnection);
            return Role::Primary;
        }
        if (fd >= 0)
            ::close(fd);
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
    QElapsedTimer clock;
    clock.start();
    const ScopedFd socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return Answer::NoAnswer;
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // A full backlog gives EAGAIN on a local socket: the primary is busy
        // or starting, and is asked again.
        if (errno != EINPROGRESS || !WaitFor(socket.fd, POLLOUT, clock, timeoutMs))
            return Answer::NoAnswer;
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return Answer::NoAnswer;
    }
    // Anyone can listen on an abstract name first. A listener of another user
    // is not our monitor: it is told nothing, and its answer means nothing.
    const long uid = PeerUid(socket.fd);
    if (uid != static_cast<long>(getuid())) {
        m_otherUid = static_cast<uid_t>(uid);
        return uid < 0 ? Answer::NoAnswer : Answer::OtherUser;
    }
    if (::send(socket.fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != sizeof kRequest - 1)
        return Answer::NoAnswer;
    // The answer says the request was taken.
    QByteArray answer;
    while (answer.size() < qsizetype(sizeof kAnswer - 1)) {
        if (!WaitFor(socket.fd, POLLIN, clock, timeoutMs))
            return Answer::NoAnswer;
        char buffer[16];
        const ssize_t got = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return Answer::NoAnswer;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Answer::NoAnswer;
        }
        answer.append(buffer, got);
    }
    return answer.startsWith(kAnswer) ? Answer::Activated : Answer::NoAnswer;
}

void SingleInstance::OnNewConnection()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;  // EAGAIN: all taken; anything else: the next wake-up tries again
        }
        // Abstract names carry no permissions: anyone may connect. Only a
        // process of our own user may bring the monitor forward.
        if (const long uid = PeerUid(fd); uid != static_cast<long>(getuid())) {
            ::close(fd);
            NoteRefusal(uid);
            continue;
        }
        Peer& peer = m_peers[fd];
        peer.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(peer.notifier, &QSocketNotifier::activated, this, [this, fd] { OnReadable(fd); });
    }
}

void SingleInstance::NoteRefusal(long uid)
{
    m_lastRefusedUid = uid;
    ++m_refusalsUnlogged;
    // The first refusal after a quiet interval is logged at once; later ones
    // are counted and summed up in one line when the interval ends, so another
    // user who connects in a loop cannot flood standard error (20,000
    // connections a second were measured to be possible).
    if (m_refusalLogTimer && m_refusalLogTimer->isActive())
        return;
    LogRefusals();
}

void SingleInstance::LogRefusals()
{
    if (m_refusalsUnlogged == 0)
        return;  // the interval ended quietly: the next refusal is logged at once
    if (m_refusalsUnlogged == 1) {
        if (m_lastRefusedUid < 0)
            std::fprintf(stderr, "vantrel: refused an activation request whose sender's user "
                                 "cannot be read\n");
        else
            std::fprintf(stderr, "vantrel: refused an activation request from another user "
                                 "(uid %ld)\n", m_lastRefusedUid);
    } else {
        const long long ms = m_refusalLogInterval.count();
        const QByteArray span = ms % 1000 == 0 ? QByteArray::number(ms / 1000) + " s"
                                               : QByteArray::number(ms) + " ms";
        if (m_lastRefusedUid < 0)
            std::fprintf(stderr, "vantrel: refused %lld activation requests from other users in "
                                 "the last %s (the latest sender's user cannot be read)\n",
                         m_refusalsUnlogged, span.constData());
        else
            std::fprintf(stderr, "vantrel: refused %lld activation requests from other users in "
                                 "the last %s (the latest from uid %ld)\n",
                         m_refusalsUnlogged, span.constData(), m_lastRefusedUid);
    }
    m_refusalsUnlogged = 0;
    if (!m_refusalLogTimer) {
        m_refusalLogTimer = new QTimer(this);
        m_refusalLogTimer->setSingleShot(true);
        connect(m_refusalLogTimer, &QTimer::timeout, this, &SingleInstance::LogRefusals);
    }
    m_refusalLogTimer->start(m_refusalLogInterval);
}

void SingleInstance::OnReadable(int fd)
{
    const auto it = m_peers.find(fd);
    if (it == m_peers.end())
        return;
    QByteArray& received = it->second.received;
    char buffer[kMaxLine];
    const ssize_t got = ::recv(fd, buffer, std::size_t(kMaxLine - received.size()), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        Drop(fd);  // the peer went away, or the connection failed
        return;
    }
    received.append(buffer, got);
    const qsizetype end = received.indexOf('\n');
    if (end < 0) {
        if (received.size() >= kMaxLine)
            Drop(fd);
        return;
    }
    const bool activate = received.left(end + 1) == kRequest;
    if (activate)
        ::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    Drop(fd);
    if (activate)
        Q_EMIT activationRequested();
}

void SingleInstance::Drop(int fd)
{
    const auto it = m_peers.find(fd);
    if (it == m_peers.end())
        return;
    // Called from the notifier's own signal: it goes once that has returned.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    ::close(fd);
    m_peers.erase(it);
}

}  // namespace vantrel
