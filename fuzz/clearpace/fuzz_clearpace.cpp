// Feeds arbitrary bytes to the speed-test results reader. A file that reads
// as a history must survive a write and a second read unchanged.
#include "tools/speedtest/ClearpaceArchive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto records = vantrel::clearpace_archive::Parse({data, size});
    if (!records)
        return 0;
    const QByteArray written = vantrel::clearpace_archive::Serialize(*records);
    const auto again = vantrel::clearpace_archive::Parse(written);
    if (!again || *again != *records)
        std::abort();
    return 0;
}
