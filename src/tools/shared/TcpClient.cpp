/*
 * Implements a stoppable, deadline-bound TCP client over a non-blocking socket. Connect tries each
 * resolved address in turn and attaches the socket to the StopSwitch, whose Stop shuts it down
 * from another thread; Close detaches before closing, so the switch never touches a reused
 * descriptor number. Every wait goes through Wait, which polls in slices of at most
 * kStopCheckInterval, checking the switch between them, up to the limit that Limit derives from a
 * per-call time-out and the overall deadline. Time-outs and the deadline are read when Connect and
 * Receive run.
 */
#include "tools/shared/TcpClient.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcTcp, "vantrel.tools.tcp")

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

void SetDetail(QString* detail, const QString& text)
{
    if (detail)
        *detail = text;
}

}  // namespace

void StopSwitch::Stop()
{
    // The lock pairs with Attach: a Stop either finds the socket attached and shuts it down, or
    // sets the flag first and Attach then shuts the socket down itself.
    std::lock_guard guard(m_lock);
    m_stopped = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool StopSwitch::Stopped() const
{
    std::lock_guard guard(m_lock);
    return m_stopped;
}

bool StopSwitch::Attach(int fd)
{
    std::lock_guard guard(m_lock);
    m_fd = fd;
    if (m_stopped)
        ::shutdown(fd, SHUT_RDWR);
    return !m_stopped;
}

void StopSwitch::Detach(int fd)
{
    std::lock_guard guard(m_lock);
    // Only a matching descriptor is cleared, so detaching an old number cannot unhook a newer
    // socket.
    if (m_fd == fd)
        m_fd = -1;
}

TcpClient::TcpClient(StopSwitch* stop) : m_stop(stop) {}

TcpClient::~TcpClient()
{
    Close();
}

void TcpClient::Close()
{
    if (m_fd < 0)
        return;
    if (m_stop)
        m_stop->Detach(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

TcpClient::Error TcpClient::Connect(const QString& host, quint16 port, QString* detail)
{
    Close();
    if (m_stop && m_stop->Stopped()) {
        SetDetail(detail, QStringLiteral("stopped before connecting to %1").arg(host));
        return Error::Stopped;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_ADDRCONFIG leaves out families the host has no configured address for, such as IPv6
    // results on an IPv4-only machine.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* raw = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &raw);
    AddrInfoPtr list(raw);
    if (rc != 0 || !list) {
        SetDetail(detail, QStringLiteral("getaddrinfo(%1): %2")
                              .arg(host, QString::fromLocal8Bit(::gai_strerror(rc))));
        return Error::Resolve;
    }

    // Holds the failure of the last address tried: Socket when its socket() failed, Connect when
    // its connection failed.
    Error result = Error::Connect;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            const int e = errno;
            SetDetail(detail, QStringLiteral("socket(): %1").arg(QString::fromLocal8Bit(std::strerror(e))));
            qCWarning(lcTcp, "socket(): %s", std::strerror(e));
            result = Error::Socket;
            continue;
        }
        m_fd = fd;
        if (m_stop && !m_stop->Attach(fd)) {
            Close();
            SetDetail(detail, QStringLiteral("stopped before connecting to %1").arg(host));
            return Error::Stopped;
        }
        int e = 0;
        m_connectStarted = Clock::now();
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            e = errno;
            if (e == EINPROGRESS) {
                // A -1 from Wait (stop or poll failure) becomes EINTR so the stop check below can
                // tell a stop apart; 0 becomes ETIMEDOUT.
                const int ready = Wait(POLLOUT, Limit(m_connectTimeout));
                if (ready > 0) {
                    socklen_t len = sizeof e;
                    // SO_ERROR gives the result of the non-blocking connect: 0 on success, or the
                    // reason, such as ECONNREFUSED.
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
                        e = errno;
                } else {
                    e = ready == 0 ? ETIMEDOUT : EINTR;
                }
            }
        }
        if (e == 0)
            return Error::None;
        if (e == EINTR && m_stop && m_stop->Stopped()) {
            SetDetail(detail, QStringLiteral("stopped while connecting to %1").arg(host));
            Close();
            return Error::Stopped;
        }
        SetDetail(detail, QStringLiteral("connect(%1 port %2): %3")
                              .arg(host)
                              .arg(port)
                              .arg(QString::fromLocal8Bit(std::strerror(e))));
        Close();
        if (m_stop && m_stop->Stopped())
            return Error::Stopped;
        result = Error::Connect;
        // The deadline is for the whole exchange: no further address.
        if (m_deadline && Clock::now() >= *m_deadline)
            break;
    }
    return result;
}

void TcpClient::SetReceiveTimeout(std::chrono::milliseconds timeout)
{
    m_receiveTimeout = timeout;
}

void TcpClient::SetConnectTimeout(std::chrono::milliseconds timeout)
{
    m_connectTimeout = timeout;
}

void TcpClient::SetDeadline(Clock::time_point deadline)
{
    m_deadline = deadline;
}

std::optional<TcpClient::Clock::time_point> TcpClient::Limit(std::chrono::milliseconds timeout) const
{
    std::optional<Clock::time_point> limit = m_deadline;
    // A zero time-out adds no bound of its own. A 5 s time-out with the deadline 3 s away gives
    // the deadline; with it 8 s away, now plus 5 s.
    if (timeout.count() > 0) {
        const Clock::time_point own = Clock::now() + timeout;
        if (!limit || own < *limit)
            limit = own;
    }
    return limit;
}

int TcpClient::Wait(short events, std::optional<Clock::time_point> limit)
{
    m_timedOut = false;
    for (;;) {
        if (m_stop && m_stop->Stopped())
            return -1;
        auto slice = kStopCheckInterval;
        if (limit) {
            // Rounded up so less than a millisecond left still polls for 1 ms rather than spinning
            // with a zero time-out; 250 ms left gives slices of 100, 100 and 50.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - Clock::now());
            if (left.count() <= 0) {
                m_timedOut = true;
                return 0;
            }
            slice = std::min(slice, left);
        }
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, int(slice.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n > 0)
            return 1;
    }
}

bool TcpClient::SendAll(const QByteArray& bytes)
{
    if (m_fd < 0)
        return false;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a peer that closed the connection from raising SIGPIPE; send fails
        // with EPIPE instead.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Sends are bound only by the deadline; with none set, a full send buffer waits until
            // it drains or the switch is thrown.
            if (Wait(POLLOUT, m_deadline) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

qint64 TcpClient::Receive(char* buffer, qint64 capacity)
{
    if (m_fd < 0 || capacity < 0)
        return -1;
    m_timedOut = false;
    // Computed once, so the receive time-out bounds the whole call, not each retry after EAGAIN.
    const std::optional<Clock::time_point> limit = Limit(m_receiveTimeout);
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(capacity), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Wait(POLLIN, limit) <= 0)
                return -1;
            continue;
        }
        // A shut-down socket reads as closed; the switch tells it was a stop.
        if (n == 0 && capacity > 0 && m_stop && m_stop->Stopped())
            return -1;
        return n;
    }
}

}  // namespace vantrel
