#pragma once
// IPv4 addresses as the monitor passes them around: the four address bytes in
// network order, read as one little-endian 32-bit value. 127.0.0.1 is
// therefore 0x0100007F and the low 24 bits are the first three octets.
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <compare>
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

// Four decimal numbers 0-255 separated by dots, each of one to three digits,
// leading zeros allowed and read as decimal ("010.0.0.1" is 10.0.0.1, not the
// octal 8.0.0.1 that inet_aton() would make of it).
std::optional<quint32> ParseDottedDecimal(const QString& text);

// An IPv6 address: its 16 bytes in network order.
using Ip6Bytes = std::array<quint8, 16>;

// An address of either family. An IPv4-mapped IPv6 address (::ffff:a.b.c.d,
// RFC 4291 2.5.5.2) is the IPv4 address it maps: a dual-stack socket's IPv4
// peer is an IPv4 peer. The default is the IPv4 address 0, "no address".
class IpAddr {
public:
    constexpr IpAddr() = default;
    static constexpr IpAddr V4(quint32 address)
    {
        IpAddr a;
        a.m_v4 = address;
        return a;
    }
    static IpAddr V6(const Ip6Bytes& bytes);

    bool IsV6() const { return m_v6; }
    // 0.0.0.0 or ::
    bool IsZero() const { return m_v6 ? m_bytes == Ip6Bytes{} : m_v4 == 0; }
    // The IPv4 value (the form above); 0 for an IPv6 address.
    quint32 V4Value() const { return m_v6 ? 0 : m_v4; }
    // The IPv6 bytes; all zero for an IPv4 address.
    const Ip6Bytes& V6Bytes() const { return m_bytes; }

    // IPv4 before IPv6, then by value: any strict order serves as a map key.
    auto operator<=>(const IpAddr&) const = default;

private:
    bool m_v6 = false;
    quint32 m_v4 = 0;
    Ip6Bytes m_bytes{};
};

// 0:0:0:0:0:ffff:a.b.c.d
bool IsV4MappedBytes(const Ip6Bytes& bytes);

// The IPv6 ranges that are never a website (and never the user's address on
// the Internet): the unspecified address ::, loopback ::1, link-local
// fe80::/10, unique-local fc00::/7 and multicast ff00::/8.
bool IsNonPublicV6(const Ip6Bytes& bytes);

// Both addresses in the same /64, the size of one IPv6 subnet (RFC 4291 2.5.4):
// the IPv6 counterpart of the user's own /24.
inline bool SameSlash64(const Ip6Bytes& a, const Ip6Bytes& b)
{
    return std::equal(a.begin(), a.begin() + 8, b.begin());
}

// The text form of RFC 5952: lower-case hex without leading zeros, the
// longest run of two or more zero groups (the first of equal runs) as "::".
QString FormatAddress6(const Ip6Bytes& bytes);

// Dotted for IPv4, RFC 5952 for IPv6.
QString FormatIp(const IpAddr& address);

// An address as a person types it: four decimal numbers (ParseDottedDecimal)
// or any IPv6 text form that inet_pton() reads; an IPv4-mapped one is IPv4.
std::optional<IpAddr> ParseIp(const QString& text);

}  // namespace vantrel
