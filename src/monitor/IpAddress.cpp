#include "monitor/IpAddress.h"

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
    return AddressFromNetworkBytes(reinterpret_cast<const unsigned char*>(&a.s_addr));
}

}  // namespace vantrel
