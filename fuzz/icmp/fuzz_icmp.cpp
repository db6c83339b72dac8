// Feeds arbitrary bytes to every reader of the trace's replies, for IPv4 and
// IPv6 probes: as a packet of a raw socket, as a message of a datagram socket,
// and as the control bytes and payload of an error-queue report. The first
// two bytes pick the probe's sequence number, so both matching and passing
// over are explored; the identifier, destinations and router are those of the
// seeds.
#include "tools/traceroute/IcmpMessage.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    using namespace vantrel::icmp;
    if (size < 2)
        return 0;
    static constexpr std::uint8_t kDest6[16] = {0xfd, 0x00, 0x02, 0x01, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2};
    static constexpr std::uint8_t kRouter6[16] = {0xfd, 0x00, 0x02, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
    const TraceAddress destinations[] = {TraceAddress(0x0203C90Au) /* 10.201.3.2 */, TraceAddress::V6(kDest6)};
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    const auto error = ParseErrorControl(bytes);
    for (const TraceAddress& destination : destinations) {
        ProbeKey key;
        key.id = 0x1234;
        key.sequence = std::uint16_t(data[0] << 8 | data[1]);
        key.destination = destination;
        if (destination.v6) {
            (void)MatchRawPacket6(bytes, TraceAddress::V6(kRouter6), key);
            (void)MatchRawPacket6(bytes, destination, key);
        } else {
            (void)MatchRawPacket(bytes, key);
        }
        (void)MatchDatagramReply(bytes, destination, key);
        if (error) {
            // The same bytes serve as the quoted probe.
            (void)MatchDatagramError(*error, destination, bytes, key);
            (void)MatchUdpError(*error, destination, key.sequence, 33441, destination);
        }
    }
    return 0;
}
