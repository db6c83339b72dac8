#pragma once
// IPv4 addresses as the monitor passes them around: the four address bytes in
// network order, read as one little-endian 32-bit value. 127.0.0.1 is
// therefore 0x0100007F and the low 24 bits are the first three octets.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vantrel {

inline constexpr quint32 kLoopbackAddress = 0x0100007F;  // 127.0.0.1

// Never a website besides 127.0.0.1: 255.255.255.255, the limited broadcast
// address, which no TCP connection can have as its remote end but which some
// stacks list for broadcast sockets.
inline constexpr quint32 kBuiltInIgnoredAddress = 0xFFFFFFFF;

// 127.0.0.0/8, the loopback network: its first octet is 127.
inline constexpr bool IsLoopbackAddress(quint32 address)
{
    return (address & 0xFF) == 127;
}

// From the bytes as they lie in memory (a struct in_addr's s_addr).
inline quint32 AddressFromNetworkBytes(const unsigned char b[4])
{
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// "a.b.c.d", first octet from the low byte.
QString FormatAddress(quint32 address);

// Strict dotted quad ("10.0.0.1"); nothing for anything else.
std::optional<quint32> ParseAddress(const QString& text);

}  // namespace vantrel
