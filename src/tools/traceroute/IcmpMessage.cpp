/*
 * Builds the echo requests the trace sends and decides whether a received packet, message or
 * error-queue entry answers a given probe. Raw IPv4 packets go through MatchRawPacket, which reads
 * the outer header and hands ICMP errors to MatchQuotedEcho to check the quoted request. Raw
 * ICMPv6 messages go through MatchRawPacket6 and MatchQuotedEcho6. Datagram and UDP sockets use
 * ParseErrorControl first, then MatchDatagramError or MatchUdpError. Every match that is ours gets
 * its status from Classify.
 */
#include "tools/traceroute/IcmpMessage.h"

#include <time.h>  // before linux/errqueue.h, which uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vantrel::icmp {
namespace {

// Reads two bytes in network order, so bytes 12 34 give 0x1234.
std::uint16_t Be16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

// Gives the same 32-bit form that TraceAddress takes for IPv4, so parsed sources and destinations
// compare equal to the key's destination.
std::uint32_t Address(const std::uint8_t* p)
{
    // The bytes as they travel, read as one little-endian value.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

Match Malformed(const char* why)
{
    Match m;
    m.verdict = Verdict::Malformed;
    m.error = why;
    return m;
}

Match Ours(ProbeStatus status, const TraceAddress& from)
{
    Match m;
    m.verdict = Verdict::Ours;
    m.status = status;
    m.from = from;
    return m;
}

// An IPv4 header at the start of `bytes`: its length, or an error.
struct IpHeader {
    // Header length in bytes: the low nibble of byte 0 times 4. It lies within 20..60 and never
    // exceeds the packet, so subspan(length) is always valid.
    std::size_t length = 0;  // bytes, options included
    std::uint8_t protocol = 0;
    TraceAddress source;
    TraceAddress destination;
    const char* error = nullptr;
};

// Checks run in order: 20 bytes present, version 4, header length at least 20, header length
// within the packet. Only then are protocol and addresses read, at fixed offsets 9, 12 and 16. For
// example, 0x45 gives version 4 and 5 x 4 = 20 bytes, and 0x4F gives 60 bytes.
IpHeader ReadIpHeader(std::span<const std::uint8_t> bytes)
{
    IpHeader h;
    if (bytes.size() < kMinIpHeader) {
        h.error = "truncated IPv4 header";
        return h;
    }
    if ((bytes[0] >> 4) != 4) {
        h.error = "not an IPv4 header";
        return h;
    }
    h.length = std::size_t(bytes[0] & 0x0F) * 4;
    if (h.length < kMinIpHeader) {
        h.error = "IPv4 header length below 20 bytes";
        return h;
    }
    if (h.length > bytes.size()) {
        h.error = "IPv4 header longer than the packet";
        return h;
    }
    h.protocol = bytes[9];
    h.source = Address(&bytes[12]);
    h.destination = Address(&bytes[16]);
    return h;
}

// The echo request quoted in an ICMP error (`quoted` starts at its IP header).
Match MatchQuotedEcho(std::span<const std::uint8_t> quoted, std::uint8_t type, std::uint8_t code,
                      const TraceAddress& from, const ProbeKey& key)
{
    // A bad quoted header makes the whole message Malformed. A well-formed quote of another
    // protocol or another destination is NotOurs.
    const IpHeader inner = ReadIpHeader(quoted);
    if (inner.error)
        return Malformed(inner.error);
    if (inner.protocol != kProtocolIcmp || inner.destination != key.destination)
        return {};
    const std::span<const std::uint8_t> probe = quoted.subspan(inner.length);
    if (probe.size() < kHeaderSize)
        return Malformed("quoted probe shorter than 8 bytes");
    // The sequence always has to match. The identifier is skipped when checkId is off. The
    // router's error type and code, not the quoted request, decide the status, with udp false.
    if (probe[0] != kEchoRequest || Be16(&probe[6]) != key.sequence ||
        (key.checkId && Be16(&probe[4]) != key.id))
        return {};
    return Ours(Classify(type, code, from, key.destination, false), from);
}

// The echo request quoted in an ICMPv6 error (`quoted` starts at its IPv6
// header). A probe of ours carries no extension headers, so a quoted packet
// with any is someone else's.
Match MatchQuotedEcho6(std::span<const std::uint8_t> quoted, std::uint8_t type, std::uint8_t code,
                       const TraceAddress& from, const ProbeKey& key)
{
    // The 40-byte header is checked before the destination is copied from bytes 24..39. A next
    // header (byte 6) other than ICMPv6 means extension headers or another protocol, so the packet
    // is NotOurs.
    if (quoted.size() < kIpv6Header)
        return Malformed("truncated IPv6 header");
    if ((quoted[0] >> 4) != 6)
        return Malformed("not an IPv6 header");
    std::uint8_t destination[16];
    std::memcpy(destination, &quoted[24], 16);
    if (quoted[6] != kNextHeaderIcmp6 || TraceAddress::V6(destination) != key.destination)
        return {};
    const std::span<const std::uint8_t> probe = quoted.subspan(kIpv6Header);
    if (probe.size() < kHeaderSize)
        return Malformed("quoted probe shorter than 8 bytes");
    if (probe[0] != kEcho6Request || Be16(&probe[6]) != key.sequence ||
        (key.checkId && Be16(&probe[4]) != key.id))
        return {};
    return Ours(Classify(type, code, from, key.destination, false), from);
}

}  // namespace

std::array<std::uint8_t, kDataSize> ProbeData()
{
    // Bytes run 'a'..'w' (i = 0..22), then start again at 'a' for i = 23..31.
    std::array<std::uint8_t, kDataSize> data{};
    for (std::size_t i = 0; i < kDataSize; ++i)
        data[i] = std::uint8_t('a' + i % 23);
    return data;
}

std::uint16_t Checksum(std::span<const std::uint8_t> bytes)
{
    // Sums 16-bit big-endian words. An odd last byte counts as the high half of a word: 01 02 03
    // sums to 0x0102 + 0x0300 = 0x0402, giving checksum 0xFBFD.
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
    if (i < bytes.size())
        sum += std::uint32_t(bytes[i] << 8);
    // Folds carries back in until the sum fits 16 bits, for example 0x1FFFF to 0x10000 to 0x0001.
    // The result is then inverted.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::vector<std::uint8_t> EchoRequest(std::uint16_t id, std::uint16_t sequence)
{
    std::vector<std::uint8_t> packet(kHeaderSize + kDataSize, 0);
    packet[0] = kEchoRequest;
    packet[4] = std::uint8_t(id >> 8);
    packet[5] = std::uint8_t(id);
    packet[6] = std::uint8_t(sequence >> 8);
    packet[7] = std::uint8_t(sequence);
    const auto data = ProbeData();
    std::memcpy(packet.data() + kHeaderSize, data.data(), data.size());
    // The checksum is computed while bytes 2 and 3 are still zero, as the algorithm requires, and
    // is stored afterwards.
    const std::uint16_t sum = Checksum(packet);
    packet[2] = std::uint8_t(sum >> 8);
    packet[3] = std::uint8_t(sum);
    return packet;
}

std::vector<std::uint8_t> EchoRequest6(std::uint16_t id, std::uint16_t sequence)
{
    // Reuses the IPv4 layout, since id, sequence and data sit at the same offsets. It changes only
    // the type and zeroes the checksum, which the kernel computes for ICMPv6.
    std::vector<std::uint8_t> packet = EchoRequest(id, sequence);
    packet[0] = kEcho6Request;
    packet[2] = packet[3] = 0;
    return packet;
}

ProbeStatus Classify(std::uint8_t type, std::uint8_t code, const TraceAddress& from,
                     const TraceAddress& destination, bool udp)
{
    // The family of the destination picks the numbering, ICMPv6 or ICMP, so the same type byte
    // means different things in each branch.
    if (destination.v6) {
        switch (type) {
        case kEcho6Reply:
            return ProbeStatus::Reply;
        case kTimeExceeded6:
            return code == kHopLimitExceededCode ? ProbeStatus::TtlExpired : ProbeStatus::Other;
        case kDest6Unreachable:
            // A UDP probe counts as a reply only when port unreachable comes from the destination
            // itself. The same code from a router, or with udp false, is Unreachable.
            if (udp && code == kPort6UnreachableCode && from == destination)
                return ProbeStatus::Reply;
            return ProbeStatus::Unreachable;
        default:
            return ProbeStatus::Other;  // packet too big, parameter problem
        }
    }
    switch (type) {
    case kEchoReply:
        return ProbeStatus::Reply;
    case kTimeExceeded:
        return code == kTtlExceededCode ? ProbeStatus::TtlExpired : ProbeStatus::Other;
    case kDestUnreachable:
        // A UDP probe reached the destination when the destination itself
        // says nothing listens on the port.
        if (udp && code == kPortUnreachableCode && from == destination)
            return ProbeStatus::Reply;
        return ProbeStatus::Unreachable;
    default:
        return ProbeStatus::Other;
    }
}

Match MatchRawPacket(std::span<const std::uint8_t> packet, const ProbeKey& key)
{
    // Raw IPv4 sockets receive every ICMP packet of the machine, so most input ends as NotOurs.
    // Only a bad outer header or a message under 8 bytes is Malformed.
    const IpHeader outer = ReadIpHeader(packet);
    if (outer.error)
        return Malformed(outer.error);
    if (outer.protocol != kProtocolIcmp)
        return {};
    const std::span<const std::uint8_t> message = packet.subspan(outer.length);
    if (message.size() < kHeaderSize)
        return Malformed("ICMP message shorter than 8 bytes");
    const std::uint8_t type = message[0];
    const std::uint8_t code = message[1];
    switch (type) {
    case kEchoReply:
        // On a raw socket the identifier is always checked, whatever checkId says. The reply must
        // also come from the destination, because any host's echo reply arrives here.
        if (Be16(&message[4]) != key.id || Be16(&message[6]) != key.sequence ||
            outer.source != key.destination)
            return {};
        return Ours(ProbeStatus::Reply, outer.source);
    case kTimeExceeded:
    case kDestUnreachable:
    case kParameterProblem:
        // Errors quote the probe after their own 8-byte header. The router that sent the error,
        // the outer source, becomes the answerer.
        return MatchQuotedEcho(message.subspan(kHeaderSize), type, code, outer.source, key);
    default:
        return {};  // echo requests (ours on their way out, or others'), redirects, ...
    }
}

// Raw ICMPv6 sockets strip the IPv6 header, so the sender comes separately as from, while the
// message starts at the ICMPv6 type.
Match MatchRawPacket6(std::span<const std::uint8_t> message, const TraceAddress& from, const ProbeKey& key)
{
    if (message.size() < kHeaderSize)
        return Malformed("ICMPv6 message shorter than 8 bytes");
    const std::uint8_t type = message[0];
    const std::uint8_t code = message[1];
    switch (type) {
    case kEcho6Reply:
        if (Be16(&message[4]) != key.id || Be16(&message[6]) != key.sequence || from != key.destination)
            return {};
        return Ours(ProbeStatus::Reply, from);
    case kDest6Unreachable:
    case kPacketTooBig6:
    case kTimeExceeded6:
    case kParameterProblem6:
        // Packet too big is also matched. Classify turns it into Other, which ends a trace.
        return MatchQuotedEcho6(message.subspan(kHeaderSize), type, code, from, key);
    default:
        return {};  // neighbour discovery, others' echo traffic, ...
    }
}

Match MatchDatagramReply(std::span<const std::uint8_t> message, const TraceAddress& from,
                         const ProbeKey& key)
{
    // The reply type follows the key's family: 129 for IPv6, 0 for IPv4.
    if (message.size() < kHeaderSize)
        return Malformed("ICMP message shorter than 8 bytes");
    if (message[0] != (key.destination.v6 ? kEcho6Reply : kEchoReply) || Be16(&message[6]) != key.sequence ||
        (key.checkId && Be16(&message[4]) != key.id) || from != key.destination)
        return {};
    return Ours(ProbeStatus::Reply, from);
}

std::optional<QueuedError> ParseErrorControl(std::span<const std::uint8_t> control)
{
    // cmsghdr { size_t len; int level; int type; } then the data, each
    // message aligned to sizeof(size_t) (CMSG_ALIGN).
    constexpr std::size_t kAlign = sizeof(std::size_t);
    // Rounds the header size up to the alignment. On a 64-bit host the header is 8 + 4 + 4 = 16
    // bytes, already aligned.
    constexpr std::size_t kHeader = (sizeof(cmsghdr) + kAlign - 1) & ~(kAlign - 1);
    std::size_t at = 0;
    // The loop stops when fewer than a header's bytes remain. A length shorter than the header, or
    // running past the buffer, gives up on the whole buffer.
    while (control.size() - at >= kHeader) {
        cmsghdr h;
        std::memcpy(&h, control.data() + at, sizeof h);
        if (h.cmsg_len < kHeader || h.cmsg_len > control.size() - at)
            return std::nullopt;
        const bool v4 = h.cmsg_level == SOL_IP && h.cmsg_type == IP_RECVERR;
        const bool v6 = h.cmsg_level == SOL_IPV6 && h.cmsg_type == IPV6_RECVERR;
        // Only the first IP_RECVERR or IPV6_RECVERR message is read. Any others after it are
        // ignored.
        if (v4 || v6) {
            const std::size_t dataLength = h.cmsg_len - kHeader;
            if (dataLength < sizeof(sock_extended_err))
                return std::nullopt;
            const std::uint8_t* data = control.data() + at + kHeader;
            sock_extended_err ee;
            std::memcpy(&ee, data, sizeof ee);
            QueuedError e;
            e.errnum = ee.ee_errno;
            e.origin = ee.ee_origin;
            e.type = ee.ee_type;
            e.code = ee.ee_code;
            // SO_EE_OFFENDER: a sockaddr right after the structure, of the
            // family it names.
            if (v4 && dataLength >= sizeof ee + sizeof(sockaddr_in)) {
                sockaddr_in offender;
                std::memcpy(&offender, data + sizeof ee, sizeof offender);
                if (offender.sin_family == AF_INET) {
                    std::uint32_t a = 0;
                    std::memcpy(&a, &offender.sin_addr.s_addr, 4);
                    e.offender = TraceAddress(a);
                }
            } else if (v6) {
                // For IPv6 the offender first becomes the unspecified IPv6 address, so its family
                // is right even when no address is given.
                e.offender = TraceAddress::V6(std::array<std::uint8_t, 16>{});
                if (dataLength >= sizeof ee + sizeof(sockaddr_in6)) {
                    sockaddr_in6 offender;
                    std::memcpy(&offender, data + sizeof ee, sizeof offender);
                    if (offender.sin6_family == AF_INET6)
                        std::memcpy(e.offender.bytes.data(), &offender.sin6_addr, 16);
                }
            }
            return e;
        }
        // Steps to the next message, with the length rounded up to the alignment, for example 20
        // to 24. A message with no room for padding at the end stops the walk.
        const std::size_t step = (h.cmsg_len + kAlign - 1) & ~(kAlign - 1);
        if (step > control.size() - at)
            break;
        at += step;
    }
    return std::nullopt;
}

Match MatchDatagramError(const QueuedError& error, const TraceAddress& quotedDestination,
                         std::span<const std::uint8_t> payload, const ProbeKey& key)
{
    if (payload.size() < kHeaderSize)
        return Malformed("quoted probe shorter than 8 bytes");
    // The quoted request has to be ours by type, sequence, optional identifier and destination
    // before the error kind matters.
    if (payload[0] != (key.destination.v6 ? kEcho6Request : kEchoRequest) || Be16(&payload[6]) != key.sequence ||
        (key.checkId && Be16(&payload[4]) != key.id) || quotedDestination != key.destination)
        return {};
    // An entry not raised by ICMP of the family, such as a local one, is still about this probe
    // but has no sender. It becomes Failed with the family's unspecified address.
    if (error.origin != (key.destination.v6 ? kOriginIcmp6 : kOriginIcmp))
        return Ours(ProbeStatus::Failed, key.destination.None());
    return Ours(Classify(error.type, error.code, error.offender, key.destination, false),
                error.offender);
}

// UDP probes are told apart by destination port and address only. Classify then runs with udp
// true, so the destination's port unreachable counts as Reply.
Match MatchUdpError(const QueuedError& error, const TraceAddress& quotedDestination, std::uint16_t probePort,
                    std::uint16_t expectedPort, const TraceAddress& destination)
{
    if (probePort != expectedPort || quotedDestination != destination)
        return {};
    if (error.origin != (destination.v6 ? kOriginIcmp6 : kOriginIcmp))
        return Ours(ProbeStatus::Failed, destination.None());
    return Ours(Classify(error.type, error.code, error.offender, destination, true), error.offender);
}

}  // namespace vantrel::icmp
