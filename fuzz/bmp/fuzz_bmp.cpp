// Feeds arbitrary bytes, as a whole skin bitmap file, to the BMP header
// reader, and checks what it promises of every header it accepts: a size
// within the bound, pixels that start inside the file, and for uncompressed
// rows every byte the size needs.
#include "skin/BmpHeader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr QSize kBound(512, 512);
    const vantrel::bmp::BmpHeaderResult r = vantrel::bmp::ReadBmpHeader({data, size}, kBound);
    if (!r.info) {
        if (r.error.isEmpty())
            __builtin_trap();  // every refusal names its reason
        return 0;
    }
    const vantrel::bmp::BmpInfo& i = *r.info;
    if (i.width < 1 || i.width > kBound.width() || i.height < 1 || i.height > kBound.height())
        __builtin_trap();
    if (i.pixelOffset >= size)
        __builtin_trap();
    if (i.compression == vantrel::bmp::kRgb || i.compression == vantrel::bmp::kBitfields) {
        const std::uint64_t stride = (std::uint64_t(i.width) * std::uint64_t(i.bitsPerPixel) + 31) / 32 * 4;
        if (size - i.pixelOffset < stride * std::uint64_t(i.height))
            __builtin_trap();
    }
    return 0;
}
