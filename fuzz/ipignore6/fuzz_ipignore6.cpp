// Feeds arbitrary bytes to the IPv6 ignore list's file reader. A file that
// reads as a list must survive a write and a second read unchanged, and its
// addresses must format and read back as the same addresses.
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto list = vantrel::CIpIgnoreList::Parse6({data, size});
    if (!list)
        return 0;
    const QByteArray written = vantrel::CIpIgnoreList::Serialize6(*list);
    const auto again = vantrel::CIpIgnoreList::Parse6(
        {reinterpret_cast<const std::uint8_t*>(written.constData()), static_cast<std::size_t>(written.size())});
    if (!again || *again != *list)
        std::abort();
    for (const vantrel::Ip6Bytes& a : *list) {
        const vantrel::IpAddr address = vantrel::IpAddr::V6(a);
        const std::optional<vantrel::IpAddr> read = vantrel::ParseIp(vantrel::FormatIp(address));
        if (!read || *read != address)
            std::abort();
    }
    return 0;
}
