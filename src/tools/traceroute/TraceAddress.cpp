/*
 * Converts trace addresses to and from text. IPv4 goes through the monitor's dotted-quad helpers,
 * and IPv6 through inet_ntop and inet_pton.
 */
#include "tools/traceroute/TraceAddress.h"

#include "monitor/IpAddress.h"

#include <QString>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace vantrel {

QString FormatTraceAddress(const TraceAddress& address)
{
    if (!address.v6)
        return FormatAddress(address.V4());
    char text[INET6_ADDRSTRLEN] = {};
    // glibc's inet_ntop writes the form RFC 5952 recommends.
    if (!::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text))
        return QStringLiteral("::");
    return QString::fromLatin1(text);
}

std::optional<TraceAddress> ParseTraceAddress(const QString& text)
{
    if (const std::optional<quint32> v4 = ParseAddress(text))
        return TraceAddress(*v4);
    // Text without a colon, or too long for any IPv6 form, is rejected before inet_pton.
    if (!text.contains(u':') || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    std::uint8_t b[16];
    if (::inet_pton(AF_INET6, text.toLatin1().constData(), b) != 1)
        return std::nullopt;
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // An address starting with ten zero bytes and then ff ff is IPv4-mapped. Its last 4 bytes
    // become a plain IPv4 address.
    if (std::memcmp(b, kMapped, sizeof kMapped) == 0) {
        std::uint32_t v4 = 0;
        std::memcpy(&v4, b + 12, 4);
        return TraceAddress(v4);
    }
    return TraceAddress::V6(b);
}

}  // namespace vantrel
