#pragma once
// The headers of a Windows BMP file, read and checked before any pixel is
// decoded: a skin bitmap of a kilobyte can declare 4,096 x 4,096 pixels (an
// RLE stream that ends at once, or 24-bit rows that are simply missing), and
// a decoder that believes it allocates 64 MiB for it. The reader takes the
// whole file as bytes and names what is wrong.
//
// Layout (little-endian). A 2 x 2, 24-bit, bottom-up file of 70 bytes:
//
//   42 4D              "BM"
//   46 00 00 00        file size 70 (informational; writers get it wrong)
//   00 00 00 00        reserved
//   36 00 00 00        pixel data at offset 54
//   28 00 00 00        DIB header size 40 (BITMAPINFOHEADER; 12 is the old
//                      core header with 16-bit sizes, 52 to 124 later ones)
//   02 00 00 00        width 2
//   02 00 00 00        height 2 (negative: rows run top-down)
//   01 00              planes, always 1
//   18 00              24 bits per pixel
//   00 00 00 00        compression 0 (1 RLE8, 2 RLE4, 3 bit fields)
//   10 00 00 00        image size 16 (may be 0 when uncompressed)
//   .. 16 bytes        resolution, colours used, colours important
//   then the palette (bit depths up to 8: 4 bytes a colour, 3 with the core
//   header) and at the pixel offset the rows, bottom row first, each padded
//   to a multiple of 4 bytes: 2 x 3 bytes + 2 padding = 8 bytes a row.
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::bmp {

struct BmpInfo {
    int width = 0;            // pixels
    int height = 0;           // pixels, positive whichever way the rows run
    bool topDown = false;     // rows stored top row first (negative height)
    int bitsPerPixel = 0;     // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = 0;  // kRgb, kRle8, kRle4 or kBitfields
    std::uint32_t headerSize = 0;   // bytes of the DIB header
    std::uint32_t pixelOffset = 0;  // bytes from the start of the file
    std::uint32_t colors = 0;       // palette entries
};

inline constexpr std::uint32_t kRgb = 0;
inline constexpr std::uint32_t kRle8 = 1;
inline constexpr std::uint32_t kRle4 = 2;
inline constexpr std::uint32_t kBitfields = 3;

struct BmpHeaderResult {
    std::optional<BmpInfo> info;
    QString error;  // why there is no info
};

// Reads the file and DIB headers of the BMP file `file` (the whole file) and
// checks them: signature, header size, a size of at least 1 x 1 and at most
// `maxSize`, one plane, a bit depth and compression that go together, a
// palette and pixel offset inside the file, and for uncompressed rows every
// byte the declared size needs.
BmpHeaderResult ReadBmpHeader(std::span<const std::uint8_t> file, QSize maxSize);

}  // namespace vantrel::bmp
