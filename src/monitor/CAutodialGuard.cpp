/*
 * Decides whether the machine has a usable default route by asking the kernel for a dump of all
 * routes over a netlink route socket. CheckDefaultRoute sends one RTM_GETROUTE dump request, then
 * receives datagrams until one holds NLMSG_DONE. It hands each datagram to ScanRouteDump and
 * remembers whether any of them held a unicast default route of the main table. A socket error, a
 * timeout, a kernel error message or a malformed message makes the result Failed rather than
 * NoDefaultRoute. The constructor runs the check once and treats Failed as online.
 */
#include "monitor/CAutodialGuard.h"

#include <QLoggingCategory>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcGuard, "vantrel.monitor.guard")

// The kernel answers a route dump within microseconds; this bounds a wait on a
// socket that somehow stays silent.
constexpr int kReplyTimeoutMs = 2000;
// Enough for one dump datagram (the kernel fills up to about 32 KiB).
constexpr std::size_t kReceiveBytes = 64 * 1024;

// A netlink socket, closed with its owner.
class NetlinkSocket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts. A failed socket()
    // leaves m_fd at -1, which callers check through fd().
    NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket()
    {
        // Only a valid descriptor is closed; copying is deleted, so one descriptor is never closed
        // twice.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

CAutodialGuard::CAutodialGuard()
{
    // Only a definite NoDefaultRoute counts as offline; a check that could not be made leaves
    // m_online true.
    m_online = CheckDefaultRoute() != RouteCheck::NoDefaultRoute;
}

CAutodialGuard::~CAutodialGuard() = default;

CAutodialGuard::DumpScan CAutodialGuard::ScanRouteDump(const std::uint8_t* data,
                                                       std::size_t size)
{
    DumpScan scan;
    std::size_t offset = 0;
    // Each message is checked against the bytes left before its fields are read, and headers are
    // copied out with memcpy because the byte buffer gives no alignment for the structs.
    while (offset < size) {
        const std::size_t left = size - offset;
        if (left < sizeof(nlmsghdr)) {
            scan.error = true;  // a truncated header
            return scan;
        }
        nlmsghdr header;
        std::memcpy(&header, data + offset, sizeof header);
        // nlmsg_len counts the header itself, so a value below the header's size, or one past the
        // end of the datagram, cannot be walked.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > left) {
            scan.error = true;  // a length that points outside the datagram
            return scan;
        }
        const std::uint8_t* payload = data + offset + NLMSG_HDRLEN;
        const std::size_t payloadSize = header.nlmsg_len - NLMSG_HDRLEN;
        // NLMSG_DONE ends the dump; anything after it in the same datagram is not looked at.
        if (header.nlmsg_type == NLMSG_DONE) {
            scan.done = true;
            return scan;
        }
        // An error message from the kernel ends the scan as failed, whatever routes were seen
        // before it.
        if (header.nlmsg_type == NLMSG_ERROR) {
            scan.error = true;
            return scan;
        }
        if (header.nlmsg_type == RTM_NEWROUTE) {
            if (payloadSize < sizeof(rtmsg)) {
                scan.error = true;
                return scan;
            }
            rtmsg route;
            std::memcpy(&route, payload, sizeof route);
            // Start from the header's table id; an RTA_TABLE attribute, when present, replaces it.
            std::uint32_t table = route.rtm_table;
            // Attributes: a table id above 255 is only in RTA_TABLE.
            std::size_t at = NLMSG_ALIGN(sizeof(rtmsg));
            // Attributes begin after the aligned rtmsg. Each one must fit in the payload before
            // its value is read, and the walk stops when fewer bytes than one attribute header
            // remain.
            while (at + sizeof(rtattr) <= payloadSize) {
                rtattr attr;
                std::memcpy(&attr, payload + at, sizeof attr);
                if (attr.rta_len < sizeof(rtattr) || attr.rta_len > payloadSize - at) {
                    scan.error = true;
                    return scan;
                }
                // An RTA_TABLE too short to hold 32 bits is skipped rather than treated as an
                // error; its value starts at RTA_LENGTH(0), the aligned attribute header size.
                if (attr.rta_type == RTA_TABLE && attr.rta_len >= RTA_LENGTH(sizeof(std::uint32_t)))
                    std::memcpy(&table, payload + at + RTA_LENGTH(0), sizeof table);
                // RTA_ALIGN rounds up to 4 bytes: an attribute of length 5 advances the walk by 8.
                at += RTA_ALIGN(attr.rta_len);
            }
            // The main table is where the default route of DHCP, pppd and
            // NetworkManager lives; "unreachable default" and the like do
            // not make a machine online.
            if (route.rtm_dst_len == 0 && route.rtm_type == RTN_UNICAST &&
                table == RT_TABLE_MAIN)
                scan.defaultRoute = true;
        }
        // Messages sit at 4-byte boundaries: an nlmsg_len of 58 advances the offset by 60.
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return scan;
}

CAutodialGuard::RouteCheck CAutodialGuard::CheckDefaultRoute()
{
    NetlinkSocket sock;
    if (sock.fd() < 0) {
        qCDebug(lcGuard, "socket(AF_NETLINK) failed: %s", std::strerror(errno));
        return RouteCheck::Failed;
    }
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    // The request is only a header and an rtmsg; NLM_F_DUMP asks for every route, and AF_UNSPEC
    // covers both address families.
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_UNSPEC;  // IPv4 and IPv6

    // A zeroed sockaddr_nl, whose nl_pid is 0, addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        qCDebug(lcGuard, "sendto(RTM_GETROUTE) failed: %s", std::strerror(errno));
        return RouteCheck::Failed;
    }

    // A dump can span several datagrams, so this buffer is reused for each one until NLMSG_DONE
    // arrives.
    std::vector<std::uint8_t> buffer(kReceiveBytes);
    bool found = false;
    for (;;) {
        pollfd p{sock.fd(), POLLIN, 0};
        // Each wait has its own bound, so a dump that keeps trickling in can run longer than
        // kReplyTimeoutMs in total. A timeout (0) ends the check as Failed, while EINTR retries.
        const int ready = ::poll(&p, 1, kReplyTimeoutMs);
        if (ready <= 0) {
            if (ready < 0 && errno == EINTR)
                continue;
            qCDebug(lcGuard, "no complete route dump from the kernel");
            return RouteCheck::Failed;
        }
        // poll reported the socket readable, so MSG_DONTWAIT keeps recv from blocking, and EAGAIN
        // goes back to poll.
        const ssize_t got = ::recv(sock.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            qCDebug(lcGuard, "recv(netlink) failed: %s", std::strerror(errno));
            return RouteCheck::Failed;
        }
        const DumpScan scan = ScanRouteDump(buffer.data(), std::size_t(got));
        // found carries across datagrams because the default route can sit in any of them; an
        // error later in the dump still discards it.
        found = found || scan.defaultRoute;
        if (scan.error)
            return RouteCheck::Failed;
        if (scan.done)
            return found ? RouteCheck::DefaultRoute : RouteCheck::NoDefaultRoute;
    }
}

}  // namespace vantrel
