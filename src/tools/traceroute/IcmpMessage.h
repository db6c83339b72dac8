#pragma once
// The trace route's probe on the wire and the matching of what comes back.
// Pure functions over bytes, so tests and the fuzzer can feed crafted replies.
//
// An echo request (RFC 792) as we send it, id 0x1234, sequence 7:
//
//   08 00 cs cs 12 34 00 07   type 8, code 0, checksum, identifier, sequence
//   61 62 63 ... 77 61 ... 69 32 data bytes: 'a' to 'w', then 'a' to 'i'
//
// On a raw socket every ICMP message of the machine arrives with its IPv4
// header (RFC 791) in front:
//
//   45 00 00 3c  00 00 40 00  40 01 cs cs  0a 00 00 01  0a 00 00 02  ...ICMP
//   ^ version 4, header 5 x 4 bytes         ^ source     ^ destination
//                             ^ ttl ^ protocol 1 (ICMP)
//
// A time-exceeded (type 11) or unreachable (type 3) message quotes the
// offending packet after its own 8-byte header: the probe's IPv4 header and at
// least its first 8 bytes (RFC 792), which for an echo request are the
// identifier and sequence that tie the answer to its probe:
//
//   0b 00 cs cs 00 00 00 00   45 .. (probe's IP header) ..   08 00 cs cs 12 34 00 07
//
// Datagram ICMP sockets hand over the ICMP message without the IP header, and
// they and UDP sockets report time-exceeded and unreachable messages on the
// socket's error queue (IP_RECVERR) instead: a sock_extended_err in a control
// message, followed by the address of the router that sent it.
//
// ICMPv6 (RFC 4443) has the same shape with other numbers: echo request 128,
// echo reply 129, destination unreachable 1 (code 4: port unreachable), time
// exceeded 3 (code 0: hop limit exceeded in transit). Raw ICMPv6 sockets hand
// over the message without the IPv6 header (the sender comes with recvfrom),
// and errors quote the probe's 40-byte IPv6 header, destination at byte 24:
//
//   03 00 cs cs 00 00 00 00   60 00 00 00 00 28 3a 01 (source: 16) (destination: 16)   80 00 cs cs 12 34 00 07
//                             ^ version 6       ^ next header 58 (ICMPv6), hop limit 1
//
// The kernel computes the ICMPv6 checksum of what we send (it covers a pseudo
// header with both addresses). Errors of IPv6 sockets arrive as IPV6_RECVERR.
#include "tools/traceroute/TraceAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel::icmp {

inline constexpr std::size_t kHeaderSize = 8;   // type, code, checksum, id, sequence
inline constexpr std::size_t kDataSize = 32;    // request data bytes
inline constexpr std::size_t kMinIpHeader = 20;  // bytes, an IPv4 header without options
inline constexpr std::size_t kMaxIpHeader = 60;  // bytes, header length 15 x 4

inline constexpr std::uint8_t kEchoReply = 0;
inline constexpr std::uint8_t kDestUnreachable = 3;
inline constexpr std::uint8_t kEchoRequest = 8;
inline constexpr std::uint8_t kTimeExceeded = 11;
inline constexpr std::uint8_t kParameterProblem = 12;
inline constexpr std::uint8_t kPortUnreachableCode = 3;
inline constexpr std::uint8_t kTtlExceededCode = 0;  // "time-to-live exceeded in transit"
inline constexpr std::uint8_t kProtocolIcmp = 1;
inline constexpr std::uint8_t kProtocolUdp = 17;

inline constexpr std::size_t kIpv6Header = 40;  // bytes, without extension headers
inline constexpr std::uint8_t kNextHeaderIcmp6 = 58;
inline constexpr std::uint8_t kDest6Unreachable = 1;
inline constexpr std::uint8_t kPacketTooBig6 = 2;
inline constexpr std::uint8_t kTimeExceeded6 = 3;
inline constexpr std::uint8_t kParameterProblem6 = 4;
inline constexpr std::uint8_t kEcho6Request = 128;
inline constexpr std::uint8_t kEcho6Reply = 129;
inline constexpr std::uint8_t kPort6UnreachableCode = 4;
inline constexpr std::uint8_t kHopLimitExceededCode = 0;

// What one probe came to.
enum class ProbeStatus {
    Reply,        // the destination answered (echo reply, or port unreachable to a UDP probe)
    TtlExpired,   // a router on the way answered: time-to-live exceeded in transit
    Unreachable,  // a router (or the destination) said it cannot be reached
    Other,        // another ICMP error about the probe (reassembly time, parameter problem)
    TimedOut,     // nothing within the probe's time
    Failed,       // the probe could not be sent, or the socket failed
    Canceled,     // the wait was cut short by a cancel or stop request
};

// The 32 request data bytes: byte i = 'a' + (i mod 23).
std::array<std::uint8_t, kDataSize> ProbeData();

// The Internet checksum (RFC 1071) of the bytes, ready to store big-endian.
std::uint16_t Checksum(std::span<const std::uint8_t> bytes);

// Header and data of an echo request with the checksum filled in.
std::vector<std::uint8_t> EchoRequest(std::uint16_t id, std::uint16_t sequence);
// The same for ICMPv6, checksum 0 (the kernel fills it in).
std::vector<std::uint8_t> EchoRequest6(std::uint16_t id, std::uint16_t sequence);

// The probe a reply must answer; its destination's family says whether the
// messages are ICMP or ICMPv6.
struct ProbeKey {
    std::uint16_t id = 0;
    std::uint16_t sequence = 0;
    TraceAddress destination;
    bool checkId = true;  // datagram sockets: the kernel has matched the id already
};

enum class Verdict {
    Ours,       // an answer to this probe: status and from are set
    NotOurs,    // well formed, but about another probe or another program's traffic
    Malformed,  // too short or inconsistent; error names what
};

struct Match {
    Verdict verdict = Verdict::NotOurs;
    ProbeStatus status = ProbeStatus::Other;
    TraceAddress from;            // who answered
    const char* error = nullptr;  // for Malformed
};

// What an ICMP message (ICMPv6 when the destination is IPv6) about the probe
// means. `udp`: the probe was a UDP datagram, so the destination's port
// unreachable is its answer.
ProbeStatus Classify(std::uint8_t type, std::uint8_t code, const TraceAddress& from,
                     const TraceAddress& destination, bool udp);

// A packet read from a raw ICMP socket (IPv4 header first).
Match MatchRawPacket(std::span<const std::uint8_t> packet, const ProbeKey& key);

// A message read from a raw ICMPv6 socket (no IPv6 header), sent by `from`.
Match MatchRawPacket6(std::span<const std::uint8_t> message, const TraceAddress& from, const ProbeKey& key);

// An ICMP message read from a datagram ICMP socket (no IP header), sent by
// `from`. The kernel matches only the identifier, so an echo reply from
// anyone but the destination is passed over here, as on a raw socket.
Match MatchDatagramReply(std::span<const std::uint8_t> message, const TraceAddress& from,
                         const ProbeKey& key);

// One entry of a socket's error queue, from its IP_RECVERR control message.
struct QueuedError {
    std::uint32_t errnum = 0;   // errno the kernel attached (EHOSTUNREACH, ...)
    std::uint8_t origin = 0;    // SO_EE_ORIGIN_*: 2 = ICMP, 3 = ICMPv6, 1 = local
    std::uint8_t type = 0;      // ICMP type and code when origin is ICMP or ICMPv6
    std::uint8_t code = 0;
    TraceAddress offender;      // the router that sent it; unspecified when not given
};

inline constexpr std::uint8_t kOriginLocal = 1;
inline constexpr std::uint8_t kOriginIcmp = 2;
inline constexpr std::uint8_t kOriginIcmp6 = 3;

// Finds the IP_RECVERR (or IPV6_RECVERR) control message among the control
// bytes of a recvmsg(MSG_ERRQUEUE) and reads it. Nothing when there is none
// or it is cut short.
std::optional<QueuedError> ParseErrorControl(std::span<const std::uint8_t> control);

// An error-queue entry of a datagram ICMP socket: `payload` is the start of
// the probe as the router quoted it (our echo request), `quotedDestination`
// the destination of the quoted packet (the kernel gives it as the message's
// name). A report about a packet to another destination is not about this
// probe, whatever identifier and sequence it quotes.
Match MatchDatagramError(const QueuedError& error, const TraceAddress& quotedDestination,
                         std::span<const std::uint8_t> payload, const ProbeKey& key);

// An error-queue entry of a UDP socket: `probePort` is the destination port
// the original datagram was sent to and `quotedDestination` its address (both
// from the message's name), which tell the probes apart; `expectedPort` is
// this probe's.
Match MatchUdpError(const QueuedError& error, const TraceAddress& quotedDestination, std::uint16_t probePort,
                    std::uint16_t expectedPort, const TraceAddress& destination);

}  // namespace vantrel::icmp
