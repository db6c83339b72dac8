// The probe's bytes and the matching of replies, fed crafted packets.
#include "FakePath.h"
#include "tools/traceroute/IcmpMessage.h"

#include <gtest/gtest.h>

#include <time.h>  // before linux/errqueue.h, which uses struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

using namespace vantrel;
using namespace vantrel::icmp;
using vantrel::test::Ip;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ip puts the first octet in the lowest byte, so on a little-endian host these constants lie in
// memory in dotted order, which is the order the packet builders copy them in.
constexpr std::uint32_t kDest = Ip(10, 201, 3, 2);
constexpr std::uint32_t kRouter = Ip(10, 201, 1, 2);
// In the request these appear big-endian as 12 34 and 00 07, as the first test checks.
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kSeq = 7;

// Copies the four bytes exactly as they lie in memory, with no byte swap.
void PutAddress(Bytes& b, std::size_t at, std::uint32_t a)
{
    std::memcpy(&b[at], &a, 4);
}

// An IPv4 header of `ihl` words (options zero) for `payload` bytes.
Bytes IpHeader(std::uint32_t src, std::uint32_t dst, std::uint8_t protocol, std::size_t payload, int ihl = 5)
{
    // ihl counts 32-bit words: 5 gives the minimal 20 bytes, 7 gives 28 bytes with 8 zero option
    // bytes.
    Bytes h(std::size_t(ihl) * 4, 0);
    // Version 4 goes in the high nibble and ihl in the low one, so ihl 5 makes 0x45.
    h[0] = std::uint8_t(0x40 | ihl);
    // Total length is big-endian over bytes 2 and 3; a 20-byte header with a 40-byte request gives
    // 60, stored as 00 3C.
    const std::size_t total = h.size() + payload;
    h[2] = std::uint8_t(total >> 8);
    h[3] = std::uint8_t(total);
    // Time-to-live 64 at byte 8 and the protocol at byte 9; the checksum at bytes 10 and 11 stays
    // zero. Source goes at 12 and destination at 16.
    h[8] = 64;
    h[9] = protocol;
    PutAddress(h, 12, src);
    PutAddress(h, 16, dst);
    return h;
}

// Takes the first part by value so calls can nest, as Cat(Cat(a, b), c).
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes IcmpHeader(std::uint8_t type, std::uint8_t code, std::uint16_t id = 0, std::uint16_t seq = 0)
{
    // Type, code, a zero checksum, then identifier and sequence big-endian; error messages use the
    // defaults, which leave the four unused bytes zero.
    return {type, code, 0, 0, std::uint8_t(id >> 8), std::uint8_t(id), std::uint8_t(seq >> 8), std::uint8_t(seq)};
}

// A router's error message about our echo request (quoted in full).
Bytes ErrorAbout(std::uint8_t type, std::uint8_t code, std::uint32_t from, std::uint16_t id, std::uint16_t seq,
                 std::uint32_t probeDest = kDest, std::uint8_t quotedProtocol = kProtocolIcmp)
{
    const Bytes probe = EchoRequest(id, seq);
    const Bytes quoted = Cat(IpHeader(Ip(10, 201, 0, 1), probeDest, quotedProtocol, probe.size()), probe);
    const Bytes message = Cat(IcmpHeader(type, code), quoted);
    return Cat(IpHeader(from, Ip(10, 201, 0, 1), kProtocolIcmp, message.size()), message);
}

Bytes EchoReplyFrom(std::uint32_t from, std::uint16_t id, std::uint16_t seq, int ihl = 5)
{
    // The ICMP header is followed by ProbeData's bytes, and the IP header of `ihl` words is built
    // around them so that IP options can be placed before the message.
    Bytes message = IcmpHeader(kEchoReply, 0, id, seq);
    const auto data = ProbeData();
    message.insert(message.end(), data.begin(), data.end());
    return Cat(IpHeader(from, Ip(10, 201, 0, 1), kProtocolIcmp, message.size(), ihl), message);
}

TEST(IcmpProbe, RequestCarriesTheLettersAndAValidChecksum)
{
    const Bytes p = EchoRequest(kId, kSeq);
    // 40 bytes: the 8-byte header and 32 data bytes, the letters a to w (23) and then a to i (9).
    ASSERT_EQ(p.size(), 40u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ((Bytes{p[4], p[5], p[6], p[7]}), (Bytes{0x12, 0x34, 0x00, 0x07}));
    EXPECT_EQ(std::string(p.begin() + 8, p.end()), "abcdefghijklmnopqrstuvwabcdefghi");
    // A packet with its checksum in place sums to zero.
    EXPECT_EQ(Checksum(p), 0);
    // RFC 1071's worked example: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2.
    EXPECT_EQ(Checksum(Bytes{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), 0xFFFF - 0xddf2);
    // An odd length pads with a zero byte.
    EXPECT_EQ(Checksum(Bytes{0x01}), 0xFFFF - 0x0100);
}

// status and from are compared only for an Ours verdict; the other cases fill them with {} and 0.
struct RawCase {
    const char* name;
    Bytes packet;
    Verdict verdict;
    ProbeStatus status;
    std::uint32_t from;
};

TEST(IcmpProbe, RawRepliesAreMatchedToTheirProbe)
{
    Bytes withTrailer = EchoReplyFrom(kDest, kId, kSeq);
    // The IP total length still gives the size before the resize.
    withTrailer.resize(2048, 0xEE);  // longer than it says: the rest is not looked at
    Bytes ipv6 = EchoReplyFrom(kDest, kId, kSeq);
    // 0x65 keeps ihl 5 and changes only the version nibble, to 6.
    ipv6[0] = 0x65;
    Bytes ihlTooSmall = EchoReplyFrom(kDest, kId, kSeq);
    // ihl 4 means a 16-byte header, below the 20-byte minimum.
    ihlTooSmall[0] = 0x44;
    Bytes ipCut = EchoReplyFrom(kDest, kId, kSeq);
    // 19 bytes is one short of a minimal IP header.
    ipCut.resize(19);
    // ihl 15 declares 60 header bytes; cut to 50, the declared header runs past the end.
    Bytes longHeaderCut = EchoReplyFrom(kDest, kId, kSeq, 15);  // a 60-byte header
    longHeaderCut.resize(50);
    Bytes quotedCut = ErrorAbout(kTimeExceeded, 0, kRouter, kId, kSeq);
    // Outer IP header, ICMP header, quoted IP header, then only 4 of the quoted request's 8 header
    // bytes: type, code and checksum remain but identifier and sequence are gone.
    quotedCut.resize(20 + 8 + 20 + 4);
    Bytes quotedHeaderCut = ErrorAbout(kTimeExceeded, 0, kRouter, kId, kSeq);
    // The quoted IP header stops at 12 bytes, before its source address at 12 and destination at
    // 16.
    quotedHeaderCut.resize(20 + 8 + 12);

    // Code 1 of time exceeded is ours but reported as Other rather than TtlExpired. An echo reply
    // counts only from the destination, and a matching echo request is never an answer.
    const RawCase cases[] = {
        {"echo reply", EchoReplyFrom(kDest, kId, kSeq), Verdict::Ours, ProbeStatus::Reply, kDest},
        {"echo reply after IP options", EchoReplyFrom(kDest, kId, kSeq, 7), Verdict::Ours, ProbeStatus::Reply, kDest},
        {"oversized datagram", withTrailer, Verdict::Ours, ProbeStatus::Reply, kDest},
        {"time exceeded", ErrorAbout(kTimeExceeded, 0, kRouter, kId, kSeq), Verdict::Ours, ProbeStatus::TtlExpired, kRouter},
        {"net unreachable", ErrorAbout(kDestUnreachable, 0, kRouter, kId, kSeq), Verdict::Ours, ProbeStatus::Unreachable, kRouter},
        {"reassembly time exceeded", ErrorAbout(kTimeExceeded, 1, kRouter, kId, kSeq), Verdict::Ours, ProbeStatus::Other, kRouter},
        // Another program's pings and errors about them.
        {"echo reply, other id", EchoReplyFrom(kDest, kId + 1, kSeq), Verdict::NotOurs, {}, 0},
        {"echo reply, other sequence", EchoReplyFrom(kDest, kId, kSeq + 1), Verdict::NotOurs, {}, 0},
        {"echo reply from elsewhere", EchoReplyFrom(kRouter, kId, kSeq), Verdict::NotOurs, {}, 0},
        {"time exceeded, other id", ErrorAbout(kTimeExceeded, 0, kRouter, kId + 1, kSeq), Verdict::NotOurs, {}, 0},
        {"time exceeded, other sequence", ErrorAbout(kTimeExceeded, 0, kRouter, kId, kSeq - 1), Verdict::NotOurs, {}, 0},
        {"time exceeded, other destination", ErrorAbout(kTimeExceeded, 0, kRouter, kId, kSeq, Ip(1, 2, 3, 4)), Verdict::NotOurs, {}, 0},
        {"time exceeded about UDP", ErrorAbout(kTimeExceeded, 0, kRouter, kId, kSeq, kDest, kProtocolUdp), Verdict::NotOurs, {}, 0},
        {"an echo request", Cat(IpHeader(kDest, kRouter, kProtocolIcmp, 40), EchoRequest(kId, kSeq)), Verdict::NotOurs, {}, 0},
        {"not ICMP", Cat(IpHeader(kDest, kRouter, kProtocolUdp, 8), Bytes(8, 0)), Verdict::NotOurs, {}, 0},
        // Truncated and malformed.
        {"empty", {}, Verdict::Malformed, {}, 0},
        {"IP header cut", ipCut, Verdict::Malformed, {}, 0},
        {"header length past the end", longHeaderCut, Verdict::Malformed, {}, 0},
        {"header length below 20", ihlTooSmall, Verdict::Malformed, {}, 0},
        {"IPv6", ipv6, Verdict::Malformed, {}, 0},
        {"ICMP header cut", Cat(IpHeader(kDest, kRouter, kProtocolIcmp, 4), Bytes{0, 0, 0, 0}), Verdict::Malformed, {}, 0},
        {"quoted probe cut", quotedCut, Verdict::Malformed, {}, 0},
        {"quoted header cut", quotedHeaderCut, Verdict::Malformed, {}, 0},
    };
    // Identifier, sequence and destination each have a case above that differs only there and is
    // NotOurs, so all three are compared.
    ProbeKey key;
    key.id = kId;
    key.sequence = kSeq;
    key.destination = kDest;
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Match m = MatchRawPacket(c.packet, key);
        EXPECT_EQ(m.verdict, c.verdict);
        // Every Malformed verdict must come with a non-null error.
        if (c.verdict == Verdict::Malformed) {
            EXPECT_NE(m.error, nullptr);
        }
        // status and from are left unchecked unless the verdict is Ours.
        if (c.verdict != Verdict::Ours)
            continue;
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.from, c.from);
    }
}

// Control bytes as recvmsg(MSG_ERRQUEUE) fills them: optionally another
// message first, then IP_RECVERR with the offender.
Bytes ErrorControl(std::uint8_t origin, std::uint8_t type, std::uint8_t code, std::uint32_t offender,
                   bool otherFirst = false, bool withOffender = true)
{
    // Room for two aligned control messages, an int for IP_TTL and the extended error followed by
    // a sockaddr_in for IP_RECVERR; zero-filled so the padding holds zeros.
    Bytes buffer(CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in)), 0);
    msghdr msg{};
    msg.msg_control = buffer.data();
    msg.msg_controllen = buffer.size();
    // CMSG_FIRSTHDR and CMSG_NXTHDR place each header with the kernel's alignment, so the parser
    // meets the same padding recvmsg would give.
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    if (otherFirst) {
        c->cmsg_level = SOL_IP;
        c->cmsg_type = IP_TTL;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        // The parser has to step over this IP_TTL message to reach the error behind it.
        const int ttl = 63;
        std::memcpy(CMSG_DATA(c), &ttl, sizeof ttl);
        c = CMSG_NXTHDR(&msg, c);
    }
    c->cmsg_level = SOL_IP;
    c->cmsg_type = IP_RECVERR;
    c->cmsg_len = CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in));
    sock_extended_err ee{};
    // ee_errno is what the parser hands back as errnum.
    ee.ee_errno = EHOSTUNREACH;
    ee.ee_origin = origin;
    ee.ee_type = type;
    ee.ee_code = code;
    // The offender's address follows the sock_extended_err structure directly.
    std::memcpy(CMSG_DATA(c), &ee, sizeof ee);
    sockaddr_in sa{};
    // With AF_UNSPEC the address bytes are still written, and the parser must report offender 0 in
    // spite of them.
    sa.sin_family = withOffender ? AF_INET : AF_UNSPEC;
    std::memcpy(&sa.sin_addr.s_addr, &offender, 4);
    std::memcpy(CMSG_DATA(c) + sizeof ee, &sa, sizeof sa);
    // Ends the buffer at the last message's cmsg_len and drops CMSG_SPACE's trailing padding, so a
    // cut of one byte really removes data. Without otherFirst, used equals that message's
    // cmsg_len.
    const std::size_t used = std::size_t(reinterpret_cast<std::uint8_t*>(c) - buffer.data()) + c->cmsg_len;
    buffer.resize(used);
    return buffer;
}

TEST(IcmpProbe, ErrorQueueControlMessages)
{
    // ParseErrorControl gives an empty result when it finds no usable IP_RECVERR message.
    const auto e = ParseErrorControl(ErrorControl(kOriginIcmp, kTimeExceeded, 0, kRouter));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->origin, kOriginIcmp);
    EXPECT_EQ(e->type, kTimeExceeded);
    EXPECT_EQ(e->code, 0);
    EXPECT_EQ(e->offender, kRouter);
    EXPECT_EQ(e->errnum, std::uint32_t(EHOSTUNREACH));

    const auto second = ParseErrorControl(ErrorControl(kOriginIcmp, kDestUnreachable, 3, kDest, true));
    ASSERT_TRUE(second) << "found after another control message";
    EXPECT_EQ(second->offender, kDest);

    const auto anonymous = ParseErrorControl(ErrorControl(kOriginLocal, 0, 0, kDest, false, false));
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->offender, 0u);

    // Truncated and malformed control bytes give nothing, never a read past
    // the end.
    const Bytes whole = ErrorControl(kOriginIcmp, kTimeExceeded, 0, kRouter);
    // The cuts are: nothing, 8 bytes, the bare cmsghdr, the header with 10 bytes of the structure,
    // and one byte short of the whole.
    for (std::size_t cut : {std::size_t(0), std::size_t(8), sizeof(cmsghdr), sizeof(cmsghdr) + 10, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ParseErrorControl(std::span(whole.data(), cut)));
    }
    Bytes tooShort = whole;
    // The buffer keeps its size; only the declared length shrinks below what sock_extended_err
    // needs.
    reinterpret_cast<cmsghdr*>(tooShort.data())->cmsg_len = CMSG_LEN(8);  // no room for the structure
    EXPECT_FALSE(ParseErrorControl(tooShort));
    Bytes zeroLength = whole;
    // A length of 0 is smaller than the cmsghdr itself.
    reinterpret_cast<cmsghdr*>(zeroLength.data())->cmsg_len = 0;
    EXPECT_FALSE(ParseErrorControl(zeroLength));
    Bytes oversized = whole;
    // A declared length of 1 MB runs far past the buffer, so it has to be checked against the
    // buffer's size.
    reinterpret_cast<cmsghdr*>(oversized.data())->cmsg_len = 1 << 20;
    EXPECT_FALSE(ParseErrorControl(oversized));
}

TEST(IcmpProbe, DatagramAndUdpAnswers)
{
    ProbeKey key;
    key.sequence = kSeq;
    key.destination = kDest;
    key.checkId = false;  // the kernel put its own identifier in
    const Bytes quoted = EchoRequest(0xBEEF, kSeq);
    // QueuedError fields in order: errno, origin, ICMP type, code and offender.
    const QueuedError ttl{EHOSTUNREACH, kOriginIcmp, kTimeExceeded, 0, kRouter};
    const QueuedError portFromDest{ECONNREFUSED, kOriginIcmp, kDestUnreachable, kPortUnreachableCode, kDest};
    const QueuedError portFromRouter{ECONNREFUSED, kOriginIcmp, kDestUnreachable, kPortUnreachableCode, kRouter};
    // A local error has no offender (0) and must come out as Failed.
    const QueuedError local{EMSGSIZE, kOriginLocal, 0, 0, 0};

    // The second argument is the destination of the packet the error is about; the spoofing test
    // shows it has to equal key.destination.
    Match m = MatchDatagramError(ttl, kDest, quoted, key);
    EXPECT_EQ(m.verdict, Verdict::Ours);
    EXPECT_EQ(m.status, ProbeStatus::TtlExpired);
    EXPECT_EQ(m.from, kRouter);
    EXPECT_EQ(MatchDatagramError(ttl, kDest, EchoRequest(0xBEEF, kSeq + 1), key).verdict, Verdict::NotOurs);
    // Seven bytes is less than the 8-byte ICMP header of the quoted request.
    EXPECT_EQ(MatchDatagramError(ttl, kDest, std::span(quoted.data(), 7), key).verdict, Verdict::Malformed);
    EXPECT_EQ(MatchDatagramError(local, kDest, quoted, key).status, ProbeStatus::Failed);
    // Only an echo reply on the normal queue answers; a request does not.
    Bytes reply = EchoRequest(0xBEEF, kSeq);
    // Only the type byte changes and the checksum stays the request's, yet the reply is still
    // accepted.
    reply[0] = kEchoReply;
    EXPECT_EQ(MatchDatagramReply(reply, kDest, key).status, ProbeStatus::Reply);
    EXPECT_EQ(MatchDatagramReply(EchoRequest(0xBEEF, kSeq), kDest, key).verdict, Verdict::NotOurs);
    // Four bytes cannot hold the identifier and sequence.
    EXPECT_EQ(MatchDatagramReply(std::span(reply.data(), 4), kDest, key).verdict, Verdict::Malformed);

    // UDP: the destination's "port unreachable" is its answer; a router's is not.
    EXPECT_EQ(MatchUdpError(portFromDest, kDest, 33441, 33441, kDest).status, ProbeStatus::Reply);
    // The same port error from a router is Unreachable, since only the destination's own refusal
    // counts as its answer.
    EXPECT_EQ(MatchUdpError(portFromRouter, kDest, 33441, 33441, kDest).status, ProbeStatus::Unreachable);
    EXPECT_EQ(MatchUdpError(ttl, kDest, 33441, 33441, kDest).status, ProbeStatus::TtlExpired);
    // The two port numbers must agree; 33440 against 33441 is the answer to an earlier probe.
    EXPECT_EQ(MatchUdpError(ttl, kDest, 33440, 33441, kDest).verdict, Verdict::NotOurs) << "an earlier probe's answer";
    EXPECT_EQ(MatchUdpError(local, kDest, 33441, 33441, kDest).status, ProbeStatus::Failed);
}

TEST(IcmpProbe, SpoofedAnswersToDatagramAndUdpProbesArePassedOver)
{
    // The kernel hands a datagram socket every answer that carries its
    // identifier; the right sequence alone must not make one ours.
    ProbeKey key;
    key.sequence = kSeq;
    key.destination = kDest;
    key.checkId = false;
    // An address that is neither the destination nor a router on the path.
    const std::uint32_t stranger = Ip(10, 250, 0, 9);
    Bytes reply = EchoRequest(0xBEEF, kSeq);
    reply[0] = kEchoReply;
    // The sequence matches, but the sender must be the destination itself.
    EXPECT_EQ(MatchDatagramReply(reply, kRouter, key).verdict, Verdict::NotOurs) << "an echo reply from a router";
    EXPECT_EQ(MatchDatagramReply(reply, stranger, key).verdict, Verdict::NotOurs) << "an echo reply from a stranger";

    // Reports quoting a packet to another destination, with our identifier
    // and sequence.
    const Bytes quoted = EchoRequest(0xBEEF, kSeq);
    const QueuedError ttl{EHOSTUNREACH, kOriginIcmp, kTimeExceeded, 0, kRouter};
    const QueuedError unreachable{EHOSTUNREACH, kOriginIcmp, kDestUnreachable, 1, kRouter};
    const QueuedError port{ECONNREFUSED, kOriginIcmp, kDestUnreachable, kPortUnreachableCode, stranger};
    // For each kind of error, only the destination passed as the second argument decides: a
    // stranger gives NotOurs from both matchers, and kDest gives Ours even when the offender is a
    // stranger.
    for (const QueuedError& e : {ttl, unreachable, port}) {
        SCOPED_TRACE(int(e.type));
        EXPECT_EQ(MatchDatagramError(e, stranger, quoted, key).verdict, Verdict::NotOurs);
        EXPECT_EQ(MatchUdpError(e, stranger, 33441, 33441, kDest).verdict, Verdict::NotOurs);
        EXPECT_EQ(MatchDatagramError(e, kDest, quoted, key).verdict, Verdict::Ours);
    }
}

// IPv6: the same matching over ICMPv6 (RFC 4443) numbers.
const TraceAddress kDest6 = *ParseTraceAddress(QStringLiteral("fd00:201:0:3::2"));
// Dereferencing assumes the literals parse; the address test checks that parsing.
const TraceAddress kRouter6 = *ParseTraceAddress(QStringLiteral("fd00:201:0:1::2"));
const TraceAddress kClient6 = *ParseTraceAddress(QStringLiteral("fd00:201::1"));

// An ICMPv6 error about our echo request: its IPv6 header and the request.
Bytes Error6About(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq,
                  const TraceAddress& probeDest = kDest6, std::uint8_t nextHeader = kNextHeaderIcmp6)
{
    // An ICMPv6 error quotes the IPv6 header and request with no outer IP header in front; the
    // sender is passed to the matcher separately.
    const Bytes probe = EchoRequest6(id, seq);
    Bytes ip6(kIpv6Header, 0);
    // 0x60 is version 6 with zero traffic class. The payload length fits in its low byte, 5,
    // because the request is short.
    ip6[0] = 0x60;
    ip6[5] = std::uint8_t(probe.size());
    ip6[6] = nextHeader;
    ip6[7] = 1;  // hop limit
    // Source address at bytes 8 to 23 and destination at 24 to 39, so the message is 8 + 40 bytes
    // plus the request.
    std::copy(kClient6.bytes.begin(), kClient6.bytes.end(), ip6.begin() + 8);
    std::copy(probeDest.bytes.begin(), probeDest.bytes.end(), ip6.begin() + 24);
    return Cat(Cat(IcmpHeader(type, code), ip6), probe);
}

Bytes EchoReply6(std::uint16_t id, std::uint16_t seq)
{
    // Only the type byte changes from the request.
    Bytes reply = EchoRequest6(id, seq);
    reply[0] = kEcho6Reply;
    return reply;
}

TEST(IcmpProbe6, AddressesAreReadAndWrittenInTheirTextForms)
{
    // Two "::" in one address, a zone suffix, three octets, a host name and the empty string are
    // all refused. An IPv4-mapped address comes back as IPv4 (v6 false).
    const struct {
        const char* text;
        bool ok;
        bool v6;
        const char* formatted;
    } cases[] = {
        {"10.201.3.2", true, false, "10.201.3.2"},
        {"fd00:201:0:3::2", true, true, "fd00:201:0:3::2"},
        {"FD00:0201:0000:0003:0000:0000:0000:0002", true, true, "fd00:201:0:3::2"},  // RFC 5952: lower case, shortest
        {"2001:db8:0:0:1:0:0:1", true, true, "2001:db8::1:0:0:1"},  // the first of two equal runs
        {"::1", true, true, "::1"},
        {"::", true, true, "::"},
        {"::ffff:10.201.3.2", true, false, "10.201.3.2"},  // IPv4-mapped: the IPv4 address
        {"fd00::3::2", false, false, ""},
        {"fd00:201:0:3::2%eth0", false, false, ""},
        {"10.201.3", false, false, ""},
        {"dest.trace.test", false, false, ""},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TraceAddress> a = ParseTraceAddress(QString::fromLatin1(c.text));
        // ASSERT stops the test at the first case whose validity is wrong, before a missing value
        // is used.
        ASSERT_EQ(a.has_value(), c.ok);
        if (!a)
            continue;
        EXPECT_EQ(a->v6, c.v6);
        EXPECT_EQ(FormatTraceAddress(*a), QString::fromLatin1(c.formatted));
    }
    // V4 gives the same byte layout that Ip builds.
    EXPECT_EQ(ParseTraceAddress(QStringLiteral("10.201.3.2"))->V4(), kDest);
    // None gives the all-zero address of the same family.
    EXPECT_EQ(FormatTraceAddress(kDest6.None()), "::");
    EXPECT_EQ(FormatTraceAddress(TraceAddress(kDest).None()), "0.0.0.0");
}

TEST(IcmpProbe6, RawRepliesAreMatchedToTheirProbe)
{
    // ICMPv6 header, quoted IPv6 header, then only 4 bytes of the request, so its identifier and
    // sequence are missing.
    Bytes quotedCut = Error6About(kTimeExceeded6, 0, kId, kSeq);
    quotedCut.resize(8 + 40 + 4);
    // 8 + 30 ends the quoted header inside its destination address, which spans bytes 32 to 47 of
    // the message.
    Bytes headerCut = Error6About(kTimeExceeded6, 0, kId, kSeq);
    headerCut.resize(8 + 30);
    // Byte 8 begins the quoted header; 0x45 makes it read as IPv4.
    Bytes quotedV4 = Error6About(kTimeExceeded6, 0, kId, kSeq);
    quotedV4[8] = 0x45;
    const TraceAddress stranger = *ParseTraceAddress(QStringLiteral("2001:db8::9"));
    // Packet too big is ours and reported as Other. A quoted next header of 0 (hop-by-hop options)
    // is NotOurs rather than Malformed. Neighbour solicitation (type 135) and IPv4 numbers are
    // NotOurs too.
    const struct {
        const char* name;
        Bytes message;
        TraceAddress from;
        Verdict verdict;
        ProbeStatus status;
    } cases[] = {
        {"echo reply", EchoReply6(kId, kSeq), kDest6, Verdict::Ours, ProbeStatus::Reply},
        {"hop limit exceeded", Error6About(kTimeExceeded6, 0, kId, kSeq), kRouter6, Verdict::Ours, ProbeStatus::TtlExpired},
        {"no route", Error6About(kDest6Unreachable, 0, kId, kSeq), kRouter6, Verdict::Ours, ProbeStatus::Unreachable},
        {"fragment reassembly time", Error6About(kTimeExceeded6, 1, kId, kSeq), kRouter6, Verdict::Ours, ProbeStatus::Other},
        {"packet too big", Error6About(kPacketTooBig6, 0, kId, kSeq), kRouter6, Verdict::Ours, ProbeStatus::Other},
        {"echo reply from elsewhere", EchoReply6(kId, kSeq), stranger, Verdict::NotOurs, {}},
        {"echo reply, other id", EchoReply6(kId + 1, kSeq), kDest6, Verdict::NotOurs, {}},
        {"echo reply, other sequence", EchoReply6(kId, kSeq + 1), kDest6, Verdict::NotOurs, {}},
        {"about another destination", Error6About(kTimeExceeded6, 0, kId, kSeq, stranger), kRouter6, Verdict::NotOurs, {}},
        {"about a packet with an extension header", Error6About(kTimeExceeded6, 0, kId, kSeq, kDest6, 0), kRouter6, Verdict::NotOurs, {}},
        {"about another sequence", Error6About(kTimeExceeded6, 0, kId, kSeq + 1), kRouter6, Verdict::NotOurs, {}},
        {"an echo request", EchoRequest6(kId, kSeq), kDest6, Verdict::NotOurs, {}},
        {"neighbour solicitation", Cat(IcmpHeader(135, 0), Bytes(16, 0)), kRouter6, Verdict::NotOurs, {}},
        {"IPv4 numbers", EchoReplyFrom(kDest, kId, kSeq), kDest6, Verdict::NotOurs, {}},
        {"empty", {}, kDest6, Verdict::Malformed, {}},
        {"ICMPv6 header cut", Bytes{kEcho6Reply, 0, 0, 0}, kDest6, Verdict::Malformed, {}},
        {"quoted header cut", headerCut, kRouter6, Verdict::Malformed, {}},
        {"quoted probe cut", quotedCut, kRouter6, Verdict::Malformed, {}},
        {"quoted IPv4 header", quotedV4, kRouter6, Verdict::Malformed, {}},
    };
    ProbeKey key;
    key.id = kId;
    key.sequence = kSeq;
    key.destination = kDest6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message carries no IP header, so the sender is passed alongside it and checked
        // against the destination for echo replies.
        const Match m = MatchRawPacket6(c.message, c.from, key);
        EXPECT_EQ(m.verdict, c.verdict);
        if (c.verdict == Verdict::Malformed) {
            EXPECT_NE(m.error, nullptr);
        }
        if (c.verdict != Verdict::Ours)
            continue;
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.from, c.from);
    }
}

// IPV6_RECVERR with a sockaddr_in6 offender, as recvmsg(MSG_ERRQUEUE) gives it.
Bytes ErrorControl6(std::uint8_t origin, std::uint8_t type, std::uint8_t code, const TraceAddress& offender)
{
    // Only one control message, so at 658 cmsg_len, counted from the buffer's start, is its whole
    // used length.
    Bytes buffer(CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in6)), 0);
    msghdr msg{};
    msg.msg_control = buffer.data();
    msg.msg_controllen = buffer.size();
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_IPV6;
    c->cmsg_type = IPV6_RECVERR;
    c->cmsg_len = CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in6));
    sock_extended_err ee{};
    ee.ee_errno = EHOSTUNREACH;
    ee.ee_origin = origin;
    ee.ee_type = type;
    ee.ee_code = code;
    std::memcpy(CMSG_DATA(c), &ee, sizeof ee);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    // The offender's 16 bytes are copied in the order TraceAddress stores them.
    std::memcpy(&sa.sin6_addr, offender.bytes.data(), 16);
    std::memcpy(CMSG_DATA(c) + sizeof ee, &sa, sizeof sa);
    buffer.resize(c->cmsg_len);
    return buffer;
}

TEST(IcmpProbe6, DatagramAndUdpAnswers)
{
    const auto e = ParseErrorControl(ErrorControl6(kOriginIcmp6, kTimeExceeded6, 0, kRouter6));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->origin, kOriginIcmp6);
    EXPECT_EQ(e->offender, kRouter6);
    const Bytes whole = ErrorControl6(kOriginIcmp6, kTimeExceeded6, 0, kRouter6);
    // One byte short of the structure and address gives nothing.
    EXPECT_FALSE(ParseErrorControl(std::span(whole.data(), whole.size() - 1)));

    ProbeKey key;
    key.sequence = kSeq;
    key.destination = kDest6;
    key.checkId = false;
    const Bytes quoted = EchoRequest6(0xBEEF, kSeq);
    const TraceAddress stranger = *ParseTraceAddress(QStringLiteral("2001:db8::9"));
    const QueuedError ttl{EHOSTUNREACH, kOriginIcmp6, kTimeExceeded6, 0, kRouter6};
    const QueuedError portFromDest{ECONNREFUSED, kOriginIcmp6, kDest6Unreachable, kPort6UnreachableCode, kDest6};
    const QueuedError portFromRouter{ECONNREFUSED, kOriginIcmp6, kDest6Unreachable, kPort6UnreachableCode, kRouter6};
    // A local error's offender is the all-zero IPv6 address.
    const QueuedError local{EMSGSIZE, kOriginLocal, 0, 0, kDest6.None()};

    EXPECT_EQ(MatchDatagramError(ttl, kDest6, quoted, key).status, ProbeStatus::TtlExpired);
    EXPECT_EQ(MatchDatagramError(ttl, kDest6, quoted, key).from, kRouter6);
    // An error about a packet sent to a stranger is passed over, as in IPv4.
    EXPECT_EQ(MatchDatagramError(ttl, stranger, quoted, key).verdict, Verdict::NotOurs);
    // With an IPv6 destination, an ICMPv4 request quoted with our sequence is still not ours.
    EXPECT_EQ(MatchDatagramError(ttl, kDest6, EchoRequest(0xBEEF, kSeq), key).verdict, Verdict::NotOurs)
        << "an ICMP (v4) request is no probe of ours";
    EXPECT_EQ(MatchDatagramError(local, kDest6, quoted, key).status, ProbeStatus::Failed);
    EXPECT_EQ(MatchDatagramReply(EchoReply6(0xBEEF, kSeq), kDest6, key).status, ProbeStatus::Reply);
    EXPECT_EQ(MatchDatagramReply(EchoReply6(0xBEEF, kSeq), stranger, key).verdict, Verdict::NotOurs);
    EXPECT_EQ(MatchDatagramReply(EchoRequest6(0xBEEF, kSeq), kDest6, key).verdict, Verdict::NotOurs);

    EXPECT_EQ(MatchUdpError(portFromDest, kDest6, 33441, 33441, kDest6).status, ProbeStatus::Reply);
    // A router's port unreachable is Unreachable, and only the destination's counts as the answer.
    EXPECT_EQ(MatchUdpError(portFromRouter, kDest6, 33441, 33441, kDest6).status, ProbeStatus::Unreachable);
    EXPECT_EQ(MatchUdpError(ttl, kDest6, 33441, 33441, kDest6).status, ProbeStatus::TtlExpired);
    EXPECT_EQ(MatchUdpError(ttl, stranger, 33441, 33441, kDest6).verdict, Verdict::NotOurs);
    EXPECT_EQ(MatchUdpError(local, kDest6, 33441, 33441, kDest6).status, ProbeStatus::Failed);
}

}  // namespace
