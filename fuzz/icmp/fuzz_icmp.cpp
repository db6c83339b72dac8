// Feeds arbitrary bytes to every reader of the trace's replies: as a packet
// of a raw socket, as a message of a datagram socket, and as the control
// bytes and payload of an error-queue report. The first two bytes pick the
// probe's sequence number, so both matching and passing over are explored;
// the identifier and destination are those of the seeds.
#include "tools/traceroute/IcmpMessage.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel::icmp;
    if (size < 2)
        return 0;
    ProbeKey key;
    key.id = 0x1234;
    key.sequence = std::uint16_t(data[0] << 8 | data[1]);
    key.destination = 0x0203C90A;  // 10.201.3.2
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);

    (void)MatchRawPacket(bytes, key);
    (void)MatchDatagramReply(bytes, 0x0203C90A, key);
    if (const auto error = ParseErrorControl(bytes)) {
        // The same bytes serve as the quoted probe.
        (void)MatchDatagramError(*error, key.destination, bytes, key);
        (void)MatchUdpError(*error, key.destination, key.sequence, 33441, key.destination);
    }
    return 0;
}
