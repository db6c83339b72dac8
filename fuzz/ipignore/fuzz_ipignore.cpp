// Feeds arbitrary bytes to the IP ignore list's file reader. A file that reads
// as a list must survive a write and a second read unchanged.
#include "monitor/CIpIgnoreList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto list = vantrel::CIpIgnoreList::Parse({data, size});
    if (!list)
        return 0;
    const QByteArray written = vantrel::CIpIgnoreList::Serialize(*list);
    const auto again = vantrel::CIpIgnoreList::Parse(
        {reinterpret_cast<const std::uint8_t*>(written.constData()),
         static_cast<std::size_t>(written.size())});
    if (!again || *again != *list)
        std::abort();
    return 0;
}
