#pragma once
// Readers of the kernel's netlink dump replies: rtnetlink RTM_NEWLINK messages
// (interfaces and their counters) and sock_diag inet_diag_msg messages (TCP
// sockets). They take the bytes of one recv() and append what they find, so a
// test can feed them captured or crafted replies.
#include "monitor/MibTypes.h"

#include <QString>

#include <cstdint>
#include <span>

namespace vantrel::netlink {

enum class DumpStatus {
    More,   // the buffer was consistent and the dump goes on
    Done,   // NLMSG_DONE seen
    Error,  // an error reply or a malformed buffer; `error` says which
};

struct DumpResult {
    DumpStatus status = DumpStatus::More;
    QString error;
};

// `seq` is the sequence number of the request; messages of another sequence
// are skipped (a late reply of an earlier request on the same socket).
DumpResult ParseLinkDump(std::span<const std::uint8_t> bytes, std::uint32_t seq,
                         std::vector<InterfaceCounters>& out);

// TCP sockets: IPv4 rows for IPv4 sockets and for the IPv4 peers of
// dual-stack IPv6 sockets (::ffff:a.b.c.d), IPv6 rows for the others, each
// with its tcp_info when the message carries one (INET_DIAG_INFO).
// `census`, when given, counts every socket of the dump by the kernel's state,
// IPv6 ones included.
DumpResult ParseInetDiagDump(std::span<const std::uint8_t> bytes, std::uint32_t seq,
                             std::vector<TcpRow>& out, TcpCensus* census = nullptr);

// The output interfaces of the default routes of an RTM_GETROUTE dump: unicast
// routes with a destination length of 0 in any table but the local one, every
// next hop of a multipath route included; appended, each index once.
DumpResult ParseDefaultRoutes(std::span<const std::uint8_t> bytes, std::uint32_t seq,
                              std::vector<quint32>& interfaces);

// ARPHRD_* link type to MIB-II ifType (loopback 24, Ethernet 6, PPP 23, else 1).
quint32 IfTypeFromLinkType(unsigned linkType);

// The kernel's TCP_* state to tcpConnState (established 5, ...); 0 if unknown.
quint32 MibTcpState(unsigned linuxState);

}  // namespace vantrel::netlink
