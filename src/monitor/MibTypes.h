#pragma once
// What the two MIB-II back ends deliver, and the seam that chooses one of them
// for each measurement.
#include "monitor/CountedLinks.h"
#include "monitor/IpAddress.h"
#include "monitor/TcpActivity.h"

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace vantrel {

// ifType values of MIB-II (RFC 1213) that the monitor cares about.
inline constexpr quint32 kIfTypeOther = 1;
inline constexpr quint32 kIfTypeEthernet = 6;
inline constexpr quint32 kIfTypePpp = 23;
inline constexpr quint32 kIfTypeSoftwareLoopback = 24;

// tcpConnState values of MIB-II; the kernel's states are mapped onto them.
inline constexpr quint32 kTcpStateEstablished = 5;

struct InterfaceCounters {
    quint32 index = 0;      // ifIndex (the kernel's interface index)
    QByteArray name;        // the kernel's name; empty through SNMP
    quint32 type = kIfTypeOther;
    quint64 received = 0;   // octets
    quint64 sent = 0;       // octets
    bool wide = true;       // 64-bit counters; false for 32-bit ones that wrap at 2^32
    // The kernel back end's view of the link (nothing through SNMP):
    int linkType = -1;        // ARPHRD_* of <net/if_arp.h>; -1 unknown
    quint32 parentIndex = 0;  // IFLA_LINK: the link it is stacked on, 0 none
    // The interface may have come into being since the previous reading, so
    // all of its counters are traffic not yet counted. False for a link that
    // was already there and only now joins the counted ones (a changed
    // choice): its past traffic was never the machine's to count.
    bool appeared = true;
};

struct TcpRow {
    quint32 state = 0;         // tcpConnState
    quint32 localAddress = 0;  // address form of IpAddress.h; 0 in an IPv6 row
    quint32 localPort = 0;
    quint32 remoteAddress = 0;
    quint32 remotePort = 0;
    // An IPv6 row (never an IPv4-mapped one: those are IPv4 rows) has its
    // addresses here. Only the kernel back end gives IPv6 rows.
    bool v6 = false;
    Ip6Bytes localAddress6{};
    Ip6Bytes remoteAddress6{};
    // The kernel's tcp_info of the socket, when the walk asked for it
    // (INET_DIAG_INFO): bytes acknowledged by the peer and bytes received
    // (both since the connection began; haveInfo says the kernel gave them),
    // and the two round-trip estimates. The sender's (tcpi_rtt) is sampled
    // when the peer acknowledges data we sent, the first time at the
    // handshake; the receiver's (tcpi_rcv_rtt) from the data that arrives,
    // 0 until the kernel has measured one. Either is 0 when the kernel's
    // tcp_info is too short to hold it.
    bool haveInfo = false;
    quint64 bytesAcked = 0;     // octets
    quint64 bytesReceived = 0;  // octets
    quint32 rtt = 0;            // microseconds
    quint32 rcvRtt = 0;         // microseconds

    IpAddr Remote() const { return v6 ? IpAddr::V6(remoteAddress6) : IpAddr::V4(remoteAddress); }
    IpAddr Local() const { return v6 ? IpAddr::V6(localAddress6) : IpAddr::V4(localAddress); }
    // The same connection: its addresses and ports.
    bool SameConnection(const TcpRow& o) const
    {
        return v6 == o.v6 && localAddress == o.localAddress && localPort == o.localPort &&
               remoteAddress == o.remoteAddress && remotePort == o.remotePort &&
               localAddress6 == o.localAddress6 && remoteAddress6 == o.remoteAddress6;
    }
};

// How many sockets a walk of the kernel's table saw, of every family, by
// state: established ones, and those still opening (SYN_SENT, SYN_RECV).
struct TcpCensus {
    std::size_t established = 0;
    std::size_t opening = 0;
    bool complete = true;  // false when part of the table could not be read
    bool operator==(const TcpCensus&) const = default;
};

// MIB-II table order of tcpConnTable (RFC 1213): rows are indexed by local
// address, local port, remote address and remote port, each compared as an
// unsigned number with the most significant byte first. Our addresses hold
// the first octet in their low byte, so they compare byte-swapped.
// IPv6 rows follow all IPv4 ones, as in a walk of the protocol-independent
// tcpConnectionTable (RFC 4022), whose index starts with the address type
// (ipv4 1, ipv6 2); among themselves they are in the same address and port
// order, the addresses compared byte by byte.
inline bool TcpRowTableLess(const TcpRow& a, const TcpRow& b)
{
    if (a.v6 != b.v6)
        return b.v6;
    if (a.v6)
        return std::tie(a.localAddress6, a.localPort, a.remoteAddress6, a.remotePort) <
               std::tie(b.localAddress6, b.localPort, b.remoteAddress6, b.remotePort);
    const auto key = [](const TcpRow& r) {
        return std::tuple(qbswap(r.localAddress), r.localPort, qbswap(r.remoteAddress), r.remotePort);
    };
    return key(a) < key(b);
}

// One measurement's back end.
class IMibQuery {
public:
    virtual ~IMibQuery() = default;

    // True for the kernel back end, false for SNMP; the two differ in how the
    // user's address is found and how connection rows are judged.
    virtual bool IsKernel() const = 0;

    // Every interface with its counters. A failure gives fewer interfaces (the
    // SNMP form reports its failures itself).
    virtual std::vector<InterfaceCounters> QueryInterfaces() = 0;

    // The interfaces whose octets make the totals (CountedLinks.h), with their
    // counters, and in `counted` which they are. A back end that cannot tell
    // a device from a bridge (SNMP) counts every interface but loopback.
    virtual std::vector<InterfaceCounters> QueryCountedInterfaces(CountedLinks& counted)
    {
        std::vector<InterfaceCounters> all = QueryInterfaces();
        std::erase_if(all, [](const InterfaceCounters& i) { return i.type == kIfTypeSoftwareLoopback; });
        counted = CountedLinks{};
        counted.basis = CountedLinks::Basis::AllButLoopback;
        for (const InterfaceCounters& i : all) {
            counted.indexes.push_back(i.index);
            if (!i.name.isEmpty())
                counted.names.push_back(i.name);
        }
        return all;
    }

    // The first IPv4 address that is neither 0 nor 127.0.0.1, or 0. Kernel only.
    virtual quint32 QueryLocalAddress() = 0;
    // The first IPv6 address on the Internet (none of IsNonPublicV6's ranges),
    // or nothing. Kernel only.
    virtual std::optional<Ip6Bytes> QueryLocalAddress6() { return std::nullopt; }

    // Hands every TCP connection row to `visit` (IPv6 ones from the kernel
    // back end only), in table order (TcpRowTableLess): the website is the
    // last qualifying row. False when
    // the table could not be read at all (the website then stays as it was);
    // the SNMP walk never returns false, it just ends.
    virtual bool VisitTcpRows(const std::function<void(const TcpRow&)>& visit) = 0;
    // The same walk with each row's tcp_info (kernel only; the SNMP form has
    // none and walks as above).
    virtual bool VisitTcpRowsWithInfo(const std::function<void(const TcpRow&)>& visit) { return VisitTcpRows(visit); }

    // One established connection's row with its tcp_info, asked of the
    // kernel by its addresses and ports (no walk); nothing when it is gone or
    // the back end cannot tell (SNMP).
    virtual std::optional<TcpRow> QueryConnectionInfo(const TcpRow&) { return std::nullopt; }

    // The TCP stack's counters (TcpActivity.h), read before a walk of the
    // table: while they stay the same, so does the table. Nothing when the
    // back end has none (SNMP), which means "walk every time".
    virtual std::optional<TcpActivity> QueryTcpActivity() { return std::nullopt; }
    // The census of the last VisitTcpRows; nothing when the back end keeps
    // none (SNMP).
    virtual std::optional<TcpCensus> LastTcpCensus() const { return std::nullopt; }
};

// Chooses the back end anew for each measurement.
class IMibProvider {
public:
    virtual ~IMibProvider() = default;
    virtual IMibQuery& Open() = 0;  // valid until the next Open()
    // Which links the kernel back end counts (the General page's choice).
    virtual void SetLinkChoice(const LinkChoice&) {}
};

}  // namespace vantrel
