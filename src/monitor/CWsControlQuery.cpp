#include "monitor/CWsControlQuery.h"

#include "monitor/IpAddress.h"
#include "monitor/LinkWatch.h"
#include "monitor/MonitorLog.h"
#include "monitor/NetlinkParse.h"
#include "monitor/NetlinkSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantrel {
namespace {

// The source address the kernel would give a packet to a public address: a
// datagram socket connected there (nothing is sent) is bound by the routing
// decision, as `ip route get` shows it. The documentation ranges of RFC 5737
// and RFC 3849 stand for "the Internet": no network of a user's is there, so
// their route is the default route, through the uplink, whatever bridges or
// tunnels a lower interface index has.
bool RouteSource(int family, void* address)
{
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_storage peer{};
    socklen_t peerLength;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        inet_pton(AF_INET, "192.0.2.1", &in->sin_addr);
        peerLength = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        inet_pton(AF_INET6, "2001:db8::1", &in6->sin6_addr);
        peerLength = sizeof(sockaddr_in6);
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // ENETUNREACH: no route to the Internet.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&peer), peerLength) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
                    local.ss_family == family;
    close(fd);
    if (!ok)
        return false;
    if (family == AF_INET)
        std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr, 4);
    else
        std::memcpy(address, &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, 16);
    return true;
}

}  // namespace

CWsControlQuery::CWsControlQuery(LinkWatch* links)
    : m_links(links), m_route(netlink::OpenSocket(NETLINK_ROUTE)), m_diag(netlink::OpenSocket(NETLINK_SOCK_DIAG))
{
}

CWsControlQuery::~CWsControlQuery()
{
    if (m_route >= 0)
        close(m_route);
    if (m_diag >= 0)
        close(m_diag);
}

bool CWsControlQuery::QueryInterfaces(std::vector<InterfaceCounters>& out, QString* error)
{
    out.clear();
    if (m_route < 0) {
        if (error)
            *error = QStringLiteral("no rtnetlink socket");
        return false;
    }
    struct {
        nlmsghdr hdr;
        ifinfomsg info;
        rtattr extMask;
        std::uint32_t mask;
    } req{};
    req.hdr.nlmsg_len = sizeof req;
    req.hdr.nlmsg_type = RTM_GETLINK;
    req.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.hdr.nlmsg_seq = ++m_seq;
    req.info.ifi_family = AF_UNSPEC;
    // Leave out the per-VF data, which can make each message large.
    req.extMask.rta_type = IFLA_EXT_MASK;
    req.extMask.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
    req.mask = 0;
    if (!netlink::SendRequest(m_route, &req, sizeof req, error))
        return false;
    const std::uint32_t seq = m_seq;
    std::vector<std::uint8_t> buffer(netlink::kReceiveBuffer);
    const bool ok = netlink::ReceiveDump(
        m_route, buffer, [&](std::span<const std::uint8_t> b) { return netlink::ParseLinkDump(b, seq, out); },
        error);
    if (!ok)
        out.clear();
    return ok;
}

std::vector<InterfaceCounters> CWsControlQuery::QueryInterfaces()
{
    std::vector<InterfaceCounters> out;
    QString error;
    if (!QueryInterfaces(out, &error))
        qCDebug(lcMonitor, "interface query failed: %s", qPrintable(error));
    return out;
}

std::vector<InterfaceCounters> CWsControlQuery::QueryCountedInterfaces(CountedLinks& counted)
{
    if (!m_links)
        return IMibQuery::QueryCountedInterfaces(counted);
    std::vector<InterfaceCounters> out;
    QString error;
    if (!m_links->Read(out, &error))
        qCDebug(lcMonitor, "counted links unreadable: %s", qPrintable(error));
    counted = m_links->Counted();
    return out;
}

quint32 CWsControlQuery::QueryLocalAddress()
{
    // The answer changes only with a link, an address, a route or a rule,
    // each of which the link watch hears of: kept until then, so a tick costs
    // no route lookup (whose IPv6 source selection walks every link).
    if (m_links) {
        m_links->Poll();
        if (const std::optional<quint32> kept = m_links->KeptAddress4())
            return *kept;
    }
    const quint32 found = FindLocalAddress();
    if (m_links)
        m_links->KeepAddress4(found);
    return found;
}

quint32 CWsControlQuery::FindLocalAddress()
{
    unsigned char routed[4];
    if (RouteSource(AF_INET, routed)) {
        const quint32 address = AddressFromNetworkBytes(routed);
        if (address != 0 && !IsLoopbackAddress(address))
            return address;
    }
    // No route to the Internet (a machine on a local network only): the
    // first address the system lists, as before there were bridges.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        qCDebug(lcMonitor, "getifaddrs failed: %s", std::strerror(errno));
        return 0;
    }
    quint32 found = 0;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const quint32 address = AddressFromNetworkBytes(reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr));
        if (address != 0 && address != kLoopbackAddress) {
            found = address;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

std::optional<Ip6Bytes> CWsControlQuery::QueryLocalAddress6()
{
    if (m_links) {
        m_links->Poll();
        if (const std::optional<std::optional<Ip6Bytes>> kept = m_links->KeptAddress6())
            return *kept;
    }
    const std::optional<Ip6Bytes> found = FindLocalAddress6();
    if (m_links)
        m_links->KeepAddress6(found);
    return found;
}

std::optional<Ip6Bytes> CWsControlQuery::FindLocalAddress6()
{
    Ip6Bytes routed;
    if (RouteSource(AF_INET6, routed.data()))
        return !IsNonPublicV6(routed) && !IsV4MappedBytes(routed) ? std::optional<Ip6Bytes>(routed) : std::nullopt;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        qCDebug(lcMonitor, "getifaddrs failed: %s", std::strerror(errno));
        return std::nullopt;
    }
    std::optional<Ip6Bytes> found;
    for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6)
            continue;
        Ip6Bytes bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, 16);
        if (!IsNonPublicV6(bytes) && !IsV4MappedBytes(bytes))
            found = bytes;
    }
    freeifaddrs(list);
    return found;
}

bool CWsControlQuery::QueryTcpRows(std::vector<TcpRow>& out, QString* error, TcpCensus* census, bool withInfo)
{
    if (census)
        *census = {};
    out.clear();
    if (m_diag < 0) {
        if (error)
            *error = QStringLiteral("no sock_diag socket");
        return false;
    }
    // IPv4 sockets first, then IPv6 ones.
    for (const std::uint8_t family : {std::uint8_t(AF_INET), std::uint8_t(AF_INET6)}) {
        struct {
            nlmsghdr hdr;
            inet_diag_req_v2 req;
        } req{};
        req.hdr.nlmsg_len = sizeof req;
        req.hdr.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        req.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.hdr.nlmsg_seq = ++m_seq;
        req.req.sdiag_family = family;
        req.req.sdiag_protocol = IPPROTO_TCP;
        // Opening sockets cost the walk nothing more (it visits every bucket
        // anyway) and tell the probe whether a connection may still come up
        // unseen by the counters (CNetProbe::KernelRows).
        req.req.idiag_states = (1u << TCP_ESTABLISHED) | (1u << TCP_SYN_SENT) | (1u << TCP_SYN_RECV);
        // tcp_info adds about 250 bytes a socket to the dump: asked for only
        // when the caller needs its counters.
        if (withInfo)
            req.req.idiag_ext = std::uint8_t(1u << (INET_DIAG_INFO - 1));
        if (!netlink::SendRequest(m_diag, &req, sizeof req, error))
            return false;
        const std::uint32_t seq = m_seq;
        const std::size_t before = out.size();
        std::vector<std::uint8_t> buffer(netlink::kReceiveBuffer);
        if (!netlink::ReceiveDump(
                m_diag, buffer,
                [&](std::span<const std::uint8_t> b) { return netlink::ParseInetDiagDump(b, seq, out, census); },
                error)) {
            if (family == AF_INET) {
                out.clear();
                return false;
            }
            // A kernel without IPv6 refuses the second dump; the IPv4 rows
            // stand (and no IPv6 socket can be established).
            out.resize(before);
            if (census)
                census->complete = false;
            qCDebug(lcMonitor, "IPv6 TCP table query failed: %s", error ? qPrintable(*error) : "");
            if (error)
                error->clear();
        }
    }
    std::erase_if(out, [](const TcpRow& r) { return r.state != kTcpStateEstablished; });
    // The kernel lists sockets in the order of its hash table, which changes
    // with every boot and namespace; the website is the last qualifying row of
    // the MIB-II table, so the rows are put in that table's order.
    std::stable_sort(out.begin(), out.end(), TcpRowTableLess);
    return true;
}

bool CWsControlQuery::VisitTcpRows(const std::function<void(const TcpRow&)>& visit)
{
    return Visit(visit, false);
}

bool CWsControlQuery::VisitTcpRowsWithInfo(const std::function<void(const TcpRow&)>& visit)
{
    return Visit(visit, true);
}

bool CWsControlQuery::Visit(const std::function<void(const TcpRow&)>& visit, bool withInfo)
{
    std::vector<TcpRow> rows;
    QString error;
    m_census.reset();
    TcpCensus census;
    if (!QueryTcpRows(rows, &error, &census, withInfo)) {
        qCDebug(lcMonitor, "TCP table query failed: %s", qPrintable(error));
        return false;
    }
    m_census = census;
    for (const TcpRow& row : rows)
        visit(row);
    return true;
}

std::optional<TcpRow> CWsControlQuery::QueryConnectionInfo(const TcpRow& row)
{
    if (m_diag < 0)
        return std::nullopt;
    // An IPv4 row is an IPv4 socket or the IPv4 peer of a dual-stack one:
    // the kernel finds a socket only under its own family, so both are asked.
    std::vector<std::uint8_t> families;
    if (row.v6)
        families = {AF_INET6};
    else
        families = {AF_INET, AF_INET6};
    for (const std::uint8_t family : families) {
        struct {
            nlmsghdr hdr;
            inet_diag_req_v2 req;
        } req{};
        req.hdr.nlmsg_len = sizeof req;
        req.hdr.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        req.hdr.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its id
        req.hdr.nlmsg_seq = ++m_seq;
        req.req.sdiag_family = family;
        req.req.sdiag_protocol = IPPROTO_TCP;
        req.req.idiag_states = 1u << TCP_ESTABLISHED;
        req.req.idiag_ext = std::uint8_t(1u << (INET_DIAG_INFO - 1));
        inet_diag_sockid& id = req.req.id;
        id.idiag_sport = htons(std::uint16_t(row.localPort));
        id.idiag_dport = htons(std::uint16_t(row.remotePort));
        id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        if (row.v6) {
            std::memcpy(id.idiag_src, row.localAddress6.data(), 16);
            std::memcpy(id.idiag_dst, row.remoteAddress6.data(), 16);
        } else if (family == AF_INET) {
            std::memcpy(id.idiag_src, &row.localAddress, 4);  // the value holds the bytes in network order
            std::memcpy(id.idiag_dst, &row.remoteAddress, 4);
        } else {
            auto* src = reinterpret_cast<std::uint8_t*>(id.idiag_src);
            auto* dst = reinterpret_cast<std::uint8_t*>(id.idiag_dst);
            src[10] = src[11] = dst[10] = dst[11] = 0xFF;
            std::memcpy(src + 12, &row.localAddress, 4);
            std::memcpy(dst + 12, &row.remoteAddress, 4);
        }
        QString error;
        if (!netlink::SendRequest(m_diag, &req, sizeof req, &error))
            return std::nullopt;
        // The answer is one message, or an error (ENOENT: no such socket);
        // neither ends with NLMSG_DONE.
        std::vector<std::uint8_t> buffer(netlink::kReceiveBuffer);
        const long n = netlink::Receive(m_diag, buffer, &error);
        if (n < 0)
            return std::nullopt;
        std::vector<TcpRow> rows;
        const netlink::DumpResult r =
            netlink::ParseInetDiagDump(std::span<const std::uint8_t>(buffer.data(), std::size_t(n)), m_seq, rows);
        if (r.status != netlink::DumpStatus::Error && !rows.empty() && rows.front().SameConnection(row))
            return rows.front();
    }
    return std::nullopt;
}

std::optional<TcpActivity> CWsControlQuery::QueryTcpActivity()
{
    // The namespace of this thread: the one its netlink sockets were made in.
    QString error;
    std::optional<TcpActivity> activity = ReadTcpActivity("/proc/thread-self/net/snmp", &error);
    if (!activity)
        qCDebug(lcMonitor, "TCP counters unreadable: %s", qPrintable(error));
    return activity;
}

}  // namespace vantrel
