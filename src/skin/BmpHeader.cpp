/*
 * Checks a BMP file's headers from its raw bytes before any pixel is decoded. It reads the 14-byte
 * file header and the DIB header little-endian, then tests the size, planes, depth, compression,
 * palette and pixel offset in turn. Each test returns on the first failure with a message quoting
 * the file's own numbers. Only a file that passes every check gets a BmpInfo, with the height made
 * positive and the palette count filled in.
 */
#include "skin/BmpHeader.h"

#include <limits>

namespace vantrel::bmp {
namespace {

constexpr std::size_t kFileHeaderSize = 14;  // "BM", size, reserved, offset
constexpr std::uint32_t kCoreHeaderSize = 12;  // 16-bit width and height

// Little-endian: the low byte comes first, so the bytes 46 00 give 70.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The bits of the unsigned value read as two's complement, so FE FF FF FF gives -2 (a top-down
// height).
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::int32_t>(U32(b, at));
}

bool KnownHeaderSize(std::uint32_t size)
{
    // Core (12), BITMAPINFOHEADER (40), its versions with masks (52, 56),
    // OS/2 2.x (64), BITMAPV4HEADER (108) and BITMAPV5HEADER (124).
    switch (size) {
    case 12: case 40: case 52: case 56: case 64: case 108: case 124:
        return true;
    default:
        return false;
    }
}

// A result with no info; the message says why.
BmpHeaderResult Fail(QString error)
{
    return {std::nullopt, std::move(error)};
}

}  // namespace

BmpHeaderResult ReadBmpHeader(std::span<const std::uint8_t> file, QSize maxSize)
{
    const std::size_t size = file.size();
    // 18 bytes are the 14-byte file header plus the 4-byte DIB header size, the least that lets
    // the size field at offset 14 be read.
    if (size < kFileHeaderSize + 4)
        return Fail(QStringLiteral("truncated: %1 bytes, too few for the BMP headers").arg(size));
    if (file[0] != 'B' || file[1] != 'M')
        return Fail(QStringLiteral("not a BMP file (no \"BM\" signature)"));
    BmpInfo info;
    info.pixelOffset = U32(file, 10);
    info.headerSize = U32(file, kFileHeaderSize);
    if (!KnownHeaderSize(info.headerSize))
        return Fail(QStringLiteral("unknown BMP header size %1").arg(info.headerSize));
    // After this check every header field read below lies inside the file: for a 40-byte header,
    // the colour count at 46..49 ends before byte 54.
    if (size < kFileHeaderSize + info.headerSize)
        return Fail(QStringLiteral("truncated: %1 bytes end inside the %2-byte BMP header")
                        .arg(size)
                        .arg(info.headerSize));

    const std::size_t h = kFileHeaderSize;
    std::int64_t width, height;
    int planes;
    // The core header has unsigned 16-bit sizes and no compression or colour count field, so it is
    // always uncompressed and its palette size comes from the depth alone.
    if (info.headerSize == kCoreHeaderSize) {
        width = U16(file, h + 4);
        height = U16(file, h + 6);
        planes = U16(file, h + 8);
        info.bitsPerPixel = U16(file, h + 10);
        info.compression = kRgb;
    } else {
        width = I32(file, h + 4);
        height = I32(file, h + 8);
        planes = U16(file, h + 12);
        info.bitsPerPixel = U16(file, h + 14);
        info.compression = U32(file, h + 16);
        info.colors = U32(file, h + 32);
    }
    // 64-bit: the negative of INT32_MIN is no 32-bit number.
    info.topDown = height < 0;
    if (height < 0)
        height = -height;
    // A negative width is refused outright, since only the height's sign carries a meaning.
    if (width <= 0 || height == 0)
        return Fail(QStringLiteral("declares %1 x %2 pixels").arg(width).arg(height));
    // This check runs before the narrowing below, so the two int casts cannot overflow: both
    // values are at most maxSize's ints.
    if (width > maxSize.width() || height > maxSize.height())
        return Fail(QStringLiteral("declares %1 x %2 pixels, more than the %3 x %4 a skin bitmap may have")
                        .arg(width)
                        .arg(height)
                        .arg(maxSize.width())
                        .arg(maxSize.height()));
    info.width = int(width);
    info.height = int(height);
    if (planes != 1)
        return Fail(QStringLiteral("%1 colour planes; BMP files have 1").arg(planes));

    const int bpp = info.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(QStringLiteral("%1 bits per pixel is no BMP depth").arg(bpp));
    if (info.headerSize == kCoreHeaderSize && (bpp == 16 || bpp == 32))
        return Fail(QStringLiteral("%1 bits per pixel with the core header").arg(bpp));
    switch (info.compression) {
    case kRgb:
        break;
    case kRle8:
    case kRle4:
        // RLE8 needs 8 bits per pixel and RLE4 needs 4.
        if (bpp != (info.compression == kRle8 ? 8 : 4))
            return Fail(QStringLiteral("RLE%1 compression with %2 bits per pixel")
                            .arg(info.compression == kRle8 ? 8 : 4)
                            .arg(bpp));
        // Run-length streams are drawn from the bottom row up.
        if (info.topDown)
            return Fail(QStringLiteral("a run-length compressed bitmap stored top-down"));
        break;
    case kBitfields:
        // OS/2 2.x headers (64 bytes) use 3 for Huffman coding instead.
        if (info.headerSize == 64)
            return Fail(QStringLiteral("compression 3 of an OS/2 header is not supported"));
        if (bpp != 16 && bpp != 32)
            return Fail(QStringLiteral("bit-field masks with %1 bits per pixel").arg(bpp));
        break;
    default:
        return Fail(QStringLiteral("compression %1 is not supported").arg(info.compression));
    }

    // The palette (and the three masks a 40-byte header is followed by)
    // lie between the header and the pixels.
    const std::uint64_t maxColors = bpp <= 8 ? (1u << bpp) : 0;
    // A colour count of 0 means a full palette, e.g. 256 entries at 8 bits.
    if (bpp <= 8 && info.colors == 0)
        info.colors = std::uint32_t(maxColors);
    if (bpp <= 8 && info.colors > maxColors)
        return Fail(QStringLiteral("%1 palette colours for %2 bits per pixel").arg(info.colors).arg(bpp));
    if (bpp > 8)
        info.colors = 0;  // a colour table there is only a hint for palette displays
    // The three 4-byte masks follow only a 40-byte header; the larger headers hold them inside.
    const std::uint64_t masks = info.compression == kBitfields && info.headerSize == 40 ? 12 : 0;
    const std::uint64_t entry = info.headerSize == kCoreHeaderSize ? 3 : 4;
    // For example, an 8-bit file with a 40-byte header and 256 colours gives 14 + 40 + 0 + 256 * 4
    // = 1078. With the core header it gives 14 + 12 + 256 * 3 = 794.
    const std::uint64_t tableEnd = kFileHeaderSize + info.headerSize + masks + info.colors * entry;
    if (tableEnd > size)
        return Fail(QStringLiteral("truncated: %1 bytes end inside the palette, which needs %2")
                        .arg(size)
                        .arg(tableEnd));
    // Requiring the offset to be below the size leaves at least one byte of pixels, so the
    // subtraction below cannot wrap.
    if (info.pixelOffset < kFileHeaderSize + info.headerSize || info.pixelOffset >= size)
        return Fail(QStringLiteral("pixel data at offset %1 lies outside the headers' end %2 and the file's %3 bytes")
                        .arg(info.pixelOffset)
                        .arg(kFileHeaderSize + info.headerSize)
                        .arg(size));

    const std::uint64_t available = size - info.pixelOffset;
    if (info.compression == kRgb || info.compression == kBitfields) {
        // Rows padded to whole 32-bit words.
        const std::uint64_t stride = (std::uint64_t(info.width) * std::uint64_t(bpp) + 31) / 32 * 4;
        const std::uint64_t needed = stride * std::uint64_t(info.height);
        if (available < needed)
            return Fail(QStringLiteral("truncated: %1 bytes of pixels where %2 x %3 at %4 bits needs %5")
                            .arg(available)
                            .arg(info.width)
                            .arg(info.height)
                            .arg(bpp)
                            .arg(needed));
    } else if (available < 2) {
        // Each run-length code is two bytes, so a stream shorter than that cannot even hold an end
        // mark.
        return Fail(QStringLiteral("truncated: no run-length data"));
    }
    // Success: the info with an empty error.
    return {info, {}};
}

}  // namespace vantrel::bmp
