/*
 * Wraps the netlink socket calls shared by the dump readers. OpenSocket creates a raw
 * close-on-exec socket, optionally bound to multicast groups, with a one-second receive timeout.
 * SendRequest sends a whole request to the kernel, and Receive reads one datagram into the
 * caller's buffer. Both retry after EINTR and report other failures through an optional error
 * string. The order they expect is open, send, then receive until the dump ends.
 */
#include "monitor/NetlinkSocket.h"

#include "monitor/MonitorLog.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::netlink {

int OpenSocket(int protocol, std::uint32_t groups)
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        qCDebug(lcMonitor, "socket(AF_NETLINK, %d) failed: %s", protocol, std::strerror(errno));
        return -1;
    }
    if (groups) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = groups;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            qCDebug(lcMonitor, "netlink bind to groups %#x failed: %s", groups, std::strerror(errno));
            close(fd);
            return -1;
        }
    }
    // A reply that never comes must not hold the statistics thread for ever.
    timeval tv{1, 0};
    // Once the timeout passes, recv() fails with EAGAIN, which Receive reports as an error.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

bool SendRequest(int fd, const void* request, std::size_t length, QString* error)
{
    // A zeroed address has nl_pid 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t n = sendto(fd, request, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        // Only a send of the full length counts as success.
        if (n == static_cast<ssize_t>(length))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (error)
            *error = QStringLiteral("netlink sendto: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
}

long Receive(int fd, std::vector<std::uint8_t>& buffer, QString* error)
{
    ssize_t n;
    do
        n = recv(fd, buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    // A zero-byte read is reported as a closed socket; any negative result is an error.
    if (n > 0)
        return long(n);
    if (error)
        *error = n == 0 ? QStringLiteral("netlink socket closed")
                        : QStringLiteral("netlink recv: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return -1;
}

}  // namespace vantrel::netlink
