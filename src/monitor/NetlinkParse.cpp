/*
 * Turns the netlink dump replies in one received buffer into interface counters, default-route
 * interface indexes and TCP socket rows. WalkMessages handles the shared framing. It checks each
 * header's length against the bytes left and skips messages of other sequences and no-op or
 * overrun messages. It turns NLMSG_DONE and NLMSG_ERROR into a final status and hands every other
 * message to a callback. Each public parser supplies a callback that checks its fixed header,
 * walks the rtattr attributes with the same bounds check and appends to the caller's vector.
 * Returning the default status (More) lets the walk go on.
 */
#include "monitor/NetlinkParse.h"

#include "monitor/IpAddress.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

namespace vantrel::netlink {
namespace {

// Copies sizeof(T) bytes from p into a T; each caller in this file checks first that that many
// bytes remain.
template <typename T>
T Read(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);  // netlink payloads carry no alignment promise for us
    return v;
}

// Walks the messages of one buffer, checking every length against what is
// left, and calls onMessage(type, payload) for each message of sequence `seq`.
template <typename F>
DumpResult WalkMessages(std::span<const std::uint8_t> bytes, std::uint32_t seq, F onMessage)
{
    std::size_t pos = 0;
    // Several messages can share one buffer; pos always sits on a message header.
    while (pos < bytes.size()) {
        const std::size_t left = bytes.size() - pos;
        if (left < sizeof(nlmsghdr))
            return {DumpStatus::Error, QStringLiteral("netlink reply cut short: %1 bytes left").arg(left)};
        const auto hdr = Read<nlmsghdr>(bytes.data() + pos);
        // Both bounds matter: a length below the header size would keep pos from advancing
        // (NLMSG_ALIGN(0) is 0), and one beyond the bytes left would read past the buffer.
        if (hdr.nlmsg_len < sizeof(nlmsghdr) || hdr.nlmsg_len > left)
            return {DumpStatus::Error,
                    QStringLiteral("netlink message length %1 does not fit the %2 bytes left")
                        .arg(hdr.nlmsg_len)
                        .arg(left)};
        // The payload is what follows the 16-byte aligned header. The lower bound checked above
        // keeps this subtraction from wrapping.
        const std::span<const std::uint8_t> payload =
            bytes.subspan(pos + NLMSG_HDRLEN, hdr.nlmsg_len - std::min<std::size_t>(hdr.nlmsg_len, NLMSG_HDRLEN));
        // Advance by the aligned length, clamped to what is left. A last message of 22 bytes with
        // 22 left aligns to 24, is clamped to 22, and ends the loop exactly at the buffer's end.
        pos += std::min<std::size_t>(NLMSG_ALIGN(hdr.nlmsg_len), left);
        // This test comes before the type tests, so a DONE or an error reply of another sequence
        // is ignored as well.
        if (hdr.nlmsg_seq != seq)
            continue;
        if (hdr.nlmsg_type == NLMSG_DONE)
            return {DumpStatus::Done, {}};
        if (hdr.nlmsg_type == NLMSG_ERROR) {
            if (payload.size() < sizeof(int))
                return {DumpStatus::Error, QStringLiteral("netlink error reply cut short")};
            const int err = Read<int>(payload.data());
            // The kernel sends a negative errno; any other value is a malformed
            // reply (and -INT_MIN is not an int).
            const int code = err < 0 && err != std::numeric_limits<int>::min() ? -err : EPROTO;
            return {DumpStatus::Error,
                    QStringLiteral("netlink error: %1").arg(QString::fromLocal8Bit(std::strerror(code)))};
        }
        if (hdr.nlmsg_type == NLMSG_NOOP || hdr.nlmsg_type == NLMSG_OVERRUN)
            continue;
        // More goes on to the next message. Done or Error ends the walk at once, leaving any later
        // messages of this buffer unread.
        DumpResult r = onMessage(hdr.nlmsg_type, payload);
        if (r.status != DumpStatus::More)
            return r;
    }
    // The buffer ran out before NLMSG_DONE, so the caller must receive and parse the next one.
    return {DumpStatus::More, {}};
}

}  // namespace

quint32 IfTypeFromLinkType(unsigned linkType)
{
    // Every link type not listed here falls to kIfTypeOther.
    switch (linkType) {
    case ARPHRD_LOOPBACK:
        return kIfTypeSoftwareLoopback;
    case ARPHRD_ETHER:
        return kIfTypeEthernet;
    case ARPHRD_PPP:
        return kIfTypePpp;
    default:
        return kIfTypeOther;
    }
}

quint32 MibTcpState(unsigned s)
{
    // The kernel's numbering (include/net/tcp_states.h) against RFC 1213's.
    switch (s) {
    case 1: return 5;    // ESTABLISHED
    case 2: return 3;    // SYN_SENT
    case 3: return 4;    // SYN_RECV
    case 4: return 6;    // FIN_WAIT1
    case 5: return 7;    // FIN_WAIT2
    case 6: return 11;   // TIME_WAIT
    case 7: return 1;    // CLOSE
    case 8: return 8;    // CLOSE_WAIT
    case 9: return 9;    // LAST_ACK
    case 10: return 2;   // LISTEN
    case 11: return 10;  // CLOSING
    default: return 0;
    }
}

DumpResult ParseLinkDump(std::span<const std::uint8_t> bytes, std::uint32_t seq,
                         std::vector<InterfaceCounters>& out)
{
    return WalkMessages(bytes, seq, [&](std::uint16_t type, std::span<const std::uint8_t> p) -> DumpResult {
        // Other message types are skipped: a default DumpResult carries status More.
        if (type != RTM_NEWLINK)
            return {};
        if (p.size() < sizeof(ifinfomsg))
            return {DumpStatus::Error, QStringLiteral("link message shorter than its header")};
        const auto info = Read<ifinfomsg>(p.data());
        InterfaceCounters ifc;
        // ifi_index is a signed int in the kernel's struct; it is stored unsigned.
        ifc.index = static_cast<quint32>(info.ifi_index);
        ifc.type = IfTypeFromLinkType(info.ifi_type);
        // The raw ARPHRD value is kept beside the mapped ifType.
        ifc.linkType = info.ifi_type;
        // These flags let the 64-bit block win whatever the attribute order. STATS64 overwrites an
        // earlier STATS, and a later STATS is ignored once have64 is set.
        bool have64 = false;
        bool have32 = false;
        // Attributes start after the aligned ifinfomsg header.
        std::size_t pos = NLMSG_ALIGN(sizeof(ifinfomsg));
        while (pos + sizeof(rtattr) <= p.size()) {
            const auto attr = Read<rtattr>(p.data() + pos);
            // An rta_len below 4 would stop pos from advancing (RTA_ALIGN(0) is 0), and one past
            // the message would read beyond it; either fails the whole walk.
            if (attr.rta_len < sizeof(rtattr) || attr.rta_len > p.size() - pos)
                return {DumpStatus::Error,
                        QStringLiteral("link attribute length %1 does not fit its message").arg(attr.rta_len)};
            const std::uint8_t* data = p.data() + pos + RTA_LENGTH(0);
            // len is the attribute's payload, without its 4-byte header.
            const std::size_t len = attr.rta_len - RTA_LENGTH(0);
            switch (attr.rta_type) {
            case IFLA_IFNAME:
                // The name ends at its first NUL within the payload; a name without one is taken
                // whole.
                ifc.name = QByteArray(reinterpret_cast<const char*>(data), qsizetype(strnlen(reinterpret_cast<const char*>(data), len)));
                break;
            case IFLA_LINK:
                // A payload shorter than four bytes leaves parentIndex as it was.
                if (len >= sizeof(std::uint32_t))
                    ifc.parentIndex = Read<std::uint32_t>(data);
                break;
            case IFLA_STATS64:
                // rx_packets, tx_packets, rx_bytes, tx_bytes: the first four u64s.
                if (len >= 4 * sizeof(std::uint64_t)) {
                    // The packet counts at offsets 0 and 8 are skipped; the byte counters sit at
                    // offsets 16 and 24.
                    ifc.received = Read<std::uint64_t>(data + 16);
                    ifc.sent = Read<std::uint64_t>(data + 24);
                    ifc.wide = true;
                    have64 = true;
                }
                break;
            case IFLA_STATS:
                if (len >= 4 * sizeof(std::uint32_t) && !have64) {
                    // In the 32-bit block the same four fields are 4 bytes each, so the byte
                    // counters sit at offsets 8 and 12, widened here to 64 bits.
                    ifc.received = Read<std::uint32_t>(data + 8);
                    ifc.sent = Read<std::uint32_t>(data + 12);
                    ifc.wide = false;
                    have32 = true;
                }
                break;
            default:
                break;
            }
            pos += RTA_ALIGN(attr.rta_len);
        }
        // With neither block the counters are set to zero explicitly.
        if (!have64 && !have32) {
            ifc.received = 0;
            ifc.sent = 0;
        }
        // An interface is appended even without statistics.
        out.push_back(std::move(ifc));
        return {};
    });
}

DumpResult ParseDefaultRoutes(std::span<const std::uint8_t> bytes, std::uint32_t seq,
                              std::vector<quint32>& interfaces)
{
    // Index 0 (a route without RTA_OIF, as multipath routes usually are) and indexes already
    // present are dropped; the search is linear.
    const auto add = [&interfaces](std::uint32_t index) {
        if (index != 0 && std::find(interfaces.begin(), interfaces.end(), index) == interfaces.end())
            interfaces.push_back(index);
    };
    return WalkMessages(bytes, seq, [&](std::uint16_t type, std::span<const std::uint8_t> p) -> DumpResult {
        if (type != RTM_NEWROUTE)
            return {};
        if (p.size() < sizeof(rtmsg))
            return {DumpStatus::Error, QStringLiteral("route message shorter than its header")};
        const auto rt = Read<rtmsg>(p.data());
        std::uint32_t table = rt.rtm_table;
        std::uint32_t oif = 0;
        // Next hops are gathered first and filtered later, because the table needed by the filter
        // may come from an attribute.
        std::vector<std::uint32_t> hops;
        std::size_t pos = NLMSG_ALIGN(sizeof(rtmsg));
        while (pos + sizeof(rtattr) <= p.size()) {
            const auto attr = Read<rtattr>(p.data() + pos);
            if (attr.rta_len < sizeof(rtattr) || attr.rta_len > p.size() - pos)
                return {DumpStatus::Error,
                        QStringLiteral("route attribute length %1 does not fit its message").arg(attr.rta_len)};
            const std::uint8_t* data = p.data() + pos + RTA_LENGTH(0);
            const std::size_t len = attr.rta_len - RTA_LENGTH(0);
            if (attr.rta_type == RTA_TABLE && len >= sizeof(std::uint32_t)) {
                table = Read<std::uint32_t>(data);  // tables above 255 are named only here
            } else if (attr.rta_type == RTA_OIF && len >= sizeof(std::uint32_t)) {
                oif = Read<std::uint32_t>(data);
            } else if (attr.rta_type == RTA_MULTIPATH) {
                std::size_t h = 0;
                // Each rtnexthop carries its own length, which includes any nested attributes
                // (such as a gateway), so those are stepped over whole.
                while (h + sizeof(rtnexthop) <= len) {
                    const auto hop = Read<rtnexthop>(data + h);
                    // The same bounds rule as for attributes: a zero length would loop for ever,
                    // and an oversized one would read past the route.
                    if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > len - h)
                        return {DumpStatus::Error,
                                QStringLiteral("next hop length %1 does not fit its route").arg(hop.rtnh_len)};
                    hops.push_back(static_cast<std::uint32_t>(hop.rtnh_ifindex));
                    h += RTNH_ALIGN(hop.rtnh_len);
                }
            }
            pos += RTA_ALIGN(attr.rta_len);
        }
        // Only default routes pass: a /8 route has rtm_dst_len 8 and is skipped. Routes of the
        // local table, cloned entries and non-unicast types such as blackhole are skipped too.
        if (rt.rtm_dst_len != 0 || rt.rtm_type != RTN_UNICAST || table == RT_TABLE_LOCAL ||
            (rt.rtm_flags & RTM_F_CLONED))
            return {};
        // The output interface comes first, then each next hop; add() drops 0 and repeats.
        add(oif);
        for (const std::uint32_t h : hops)
            add(h);
        return {};
    });
}

DumpResult ParseInetDiagDump(std::span<const std::uint8_t> bytes, std::uint32_t seq,
                             std::vector<TcpRow>& out, TcpCensus* census)
{
    return WalkMessages(bytes, seq, [&](std::uint16_t type, std::span<const std::uint8_t> p) -> DumpResult {
        if (type != SOCK_DIAG_BY_FAMILY)
            return {};
        if (p.size() < sizeof(inet_diag_msg))
            return {DumpStatus::Error, QStringLiteral("socket message shorter than its header")};
        const auto m = Read<inet_diag_msg>(p.data());
        // Counted before the family test, so sockets of a family skipped below are still in the
        // census.
        if (census) {
            // The kernel's numbering: 1 ESTABLISHED, 2 SYN_SENT, 3 SYN_RECV.
            if (m.idiag_state == 1)
                ++census->established;
            else if (m.idiag_state == 2 || m.idiag_state == 3)
                ++census->opening;
        }
        // idiag_src and idiag_dst are 16-byte fields; an IPv4 socket's address fills the first
        // four bytes.
        const auto* src = reinterpret_cast<const unsigned char*>(m.id.idiag_src);
        const auto* dst = reinterpret_cast<const unsigned char*>(m.id.idiag_dst);
        TcpRow row;
        if (m.idiag_family == AF_INET) {
            row.localAddress = AddressFromNetworkBytes(src);
            row.remoteAddress = AddressFromNetworkBytes(dst);
        } else if (m.idiag_family == AF_INET6) {
            Ip6Bytes local, remote;
            std::memcpy(local.data(), src, 16);
            std::memcpy(remote.data(), dst, 16);
            // Both ends must be mapped. If only one is, the row stays IPv6; if both are, bytes 12
            // to 15 hold the IPv4 address.
            if (IsV4MappedBytes(local) && IsV4MappedBytes(remote)) {
                // A dual-stack socket's IPv4 peer: an IPv4 row.
                row.localAddress = AddressFromNetworkBytes(src + 12);
                row.remoteAddress = AddressFromNetworkBytes(dst + 12);
            } else {
                row.v6 = true;
                row.localAddress6 = local;
                row.remoteAddress6 = remote;
            }
        } else {
            // A socket of any other family yields no row, and the dump goes on.
            return {};
        }
        // Attributes follow the message: INET_DIAG_INFO holds the socket's
        // tcp_info when the request asked for it. A kernel sends the length of
        // its own struct, shorter on old kernels: a field counts only when
        // the attribute reaches its end.
        for (std::size_t pos = NLMSG_ALIGN(sizeof(inet_diag_msg)); pos + sizeof(rtattr) <= p.size();) {
            const auto attr = Read<rtattr>(p.data() + pos);
            if (attr.rta_len < sizeof(rtattr) || attr.rta_len > p.size() - pos)
                return {DumpStatus::Error,
                        QStringLiteral("socket attribute length %1 does not fit its message").arg(attr.rta_len)};
            if (attr.rta_type == INET_DIAG_INFO) {
                const std::uint8_t* data = p.data() + pos + RTA_LENGTH(0);
                const std::size_t len = attr.rta_len - RTA_LENGTH(0);
                // A field counts only if offset + size fits within the attribute's payload length.
                const auto has = [len](std::size_t offset, std::size_t size) { return offset + size <= len; };
                if (has(offsetof(tcp_info, tcpi_rtt), sizeof(std::uint32_t)))
                    row.rtt = Read<std::uint32_t>(data + offsetof(tcp_info, tcpi_rtt));
                if (has(offsetof(tcp_info, tcpi_rcv_rtt), sizeof(std::uint32_t)))
                    row.rcvRtt = Read<std::uint32_t>(data + offsetof(tcp_info, tcpi_rcv_rtt));
                // This check also covers tcpi_bytes_acked, which precedes tcpi_bytes_received in
                // struct tcp_info; haveInfo is set only when both fit.
                if (has(offsetof(tcp_info, tcpi_bytes_received), sizeof(std::uint64_t))) {
                    row.bytesAcked = Read<std::uint64_t>(data + offsetof(tcp_info, tcpi_bytes_acked));
                    row.bytesReceived = Read<std::uint64_t>(data + offsetof(tcp_info, tcpi_bytes_received));
                    row.haveInfo = true;
                }
            }
            pos += RTA_ALIGN(attr.rta_len);
        }
        // Unknown kernel states become 0.
        row.state = MibTcpState(m.idiag_state);
        // The ports arrive in network byte order.
        row.localPort = ntohs(m.id.idiag_sport);
        row.remotePort = ntohs(m.id.idiag_dport);
        // The row is appended whether or not tcp_info came with it.
        out.push_back(row);
        return {};
    });
}

}  // namespace vantrel::netlink
