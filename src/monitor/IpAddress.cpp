/*
 * Converts IPv4 and IPv6 addresses between text and the monitor's in-memory forms. IPv4 values
 * keep the first octet in the low byte, so formatting and parsing shift by eight bits per octet.
 * IPv6 addresses stay as 16 network-order bytes, and IpAddr::V6 turns any IPv4-mapped address back
 * into an IPv4 one, which ParseIp relies on. ParseIp chooses the family by whether the text
 * contains a colon.
 */
#include "monitor/IpAddress.h"

#include <QStringList>

#include <arpa/inet.h>

namespace vantrel {

QString FormatAddress(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 24) & 0xFF);
}

std::optional<quint32> ParseAddress(const QString& text)
{
    in_addr a{};
    // inet_pton accepts only the four-decimal form, unlike inet_aton ("10.1").
    if (inet_pton(AF_INET, text.trimmed().toLatin1().constData(), &a) != 1)
        return std::nullopt;
    // s_addr holds its bytes in network order in memory, so reading them low byte first gives the
    // same form that ParseDottedDecimal builds.
    return AddressFromNetworkBytes(reinterpret_cast<const unsigned char*>(&a.s_addr));
}

std::optional<quint32> ParseDottedDecimal(const QString& input)
{
    const QString text = input.trimmed();
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // Three digits at most keep the value below 1000, so the int cannot overflow before the
        // 255 check.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return std::nullopt;
        address |= quint32(value) << (8 * i);
    }
    return address;
}

bool IsV4MappedBytes(const Ip6Bytes& b)
{
    static constexpr quint8 kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(b.begin(), b.begin() + 12, kPrefix);
}

IpAddr IpAddr::V6(const Ip6Bytes& bytes)
{
    if (IsV4MappedBytes(bytes))
        return V4(AddressFromNetworkBytes(bytes.data() + 12));
    IpAddr a;
    a.m_v6 = true;
    a.m_bytes = bytes;
    return a;
}

bool IsNonPublicV6(const Ip6Bytes& b)
{
    static constexpr Ip6Bytes kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (b == Ip6Bytes{} || b == kLoopback)
        return true;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)  // fe80::/10
        return true;
    if ((b[0] & 0xFE) == 0xFC)  // fc00::/7
        return true;
    return b[0] == 0xFF;  // ff00::/8
}

QString FormatAddress6(const Ip6Bytes& b)
{
    quint16 groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = quint16(b[2 * i] << 8 | b[2 * i + 1]);
    // The longest run of zero groups; RFC 5952 4.2.2: never a single one.
    int bestStart = -1, bestLength = 1;
    // bestLength starts at 1, so only a run of two or more zero groups is taken. The strict >
    // keeps the first of several equal runs.
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    QString out;
    for (int i = 0; i < 8; ++i) {
        // The "::" supplies the separators on both sides, so the next group adds no colon of its
        // own. A run at the end leaves the text ending in "::".
        if (i == bestStart) {
            out += QLatin1String("::");
            i += bestLength - 1;
            continue;
        }
        if (!out.isEmpty() && !out.endsWith(QLatin1Char(':')))
            out += QLatin1Char(':');
        out += QString::number(groups[i], 16);
    }
    return out;
}

QString FormatIp(const IpAddr& address)
{
    return address.IsV6() ? FormatAddress6(address.V6Bytes()) : FormatAddress(address.V4Value());
}

std::optional<IpAddr> ParseIp(const QString& input)
{
    const QString text = input.trimmed();
    if (!text.contains(QLatin1Char(':'))) {
        const std::optional<quint32> v4 = ParseDottedDecimal(text);
        return v4 ? std::optional(IpAddr::V4(*v4)) : std::nullopt;
    }
    Ip6Bytes bytes{};
    if (inet_pton(AF_INET6, text.toLatin1().constData(), bytes.data()) != 1)
        return std::nullopt;
    return IpAddr::V6(bytes);
}

}  // namespace vantrel
