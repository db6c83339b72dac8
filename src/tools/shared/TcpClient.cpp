#include "tools/shared/TcpClient.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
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

    Error result = Error::Connect;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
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
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            SetReceiveTimeout(m_receiveTimeout);
            return Error::None;
        }
        const int e = errno;
        SetDetail(detail, QStringLiteral("connect(%1 port %2): %3")
                              .arg(host)
                              .arg(port)
                              .arg(QString::fromLocal8Bit(std::strerror(e))));
        Close();
        if (m_stop && m_stop->Stopped())
            return Error::Stopped;
        result = Error::Connect;
    }
    return result;
}

void TcpClient::SetReceiveTimeout(std::chrono::milliseconds timeout)
{
    m_receiveTimeout = timeout;
    if (m_fd < 0)
        return;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool TcpClient::SendAll(const QByteArray& bytes)
{
    if (m_fd < 0)
        return false;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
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
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(capacity), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A shut-down socket reads as closed; the switch tells it was a stop.
        if (n == 0 && capacity > 0 && m_stop && m_stop->Stopped())
            return -1;
        return n;
    }
}

}  // namespace vantrel
