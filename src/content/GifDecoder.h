#pragma once
// The banner's own GIF decoder (GIF87a and GIF89a). It works from a copy of the
// whole file and decodes each image afresh when its turn comes, so an animation
// costs memory for one frame at a time (twice over while it is decoded: the
// pixels in the file's order, then the picture).
//
// A two-frame file, byte by byte (the frames are 1 x 1, colour 1 of a 2-entry
// global table):
//
//   47 49 46 38 39 61        "GIF89a"
//   01 00 01 00              logical screen 1 x 1 (16-bit little-endian each)
//   80                       packed: global table present, 2 << 0 = 2 entries
//   00 00                    background index 0, pixel aspect ratio 0
//   00 00 00  FF 00 00       global colour table: black, red
//   21 F9 04 05 0A 00 00 00  graphic control: packed 05 (disposal 1, transparent),
//                            delay 10 hundredths, transparent index 0, terminator
//   2C 00 00 00 00 01 00 01 00 00
//                            image separator, left 0, top 0, 1 x 1, packed 00
//   02 02 4C 01 00           minimum code size 2, one 2-byte sub-block holding
//                            the 3-bit codes clear (4), 1, end (5) least
//                            significant bit first, then the 0 terminator
//   ...                      the second frame alike
//   3B                       trailer
//
// Everything here takes bytes and returns values; the window that shows the
// pictures is CGifWnd, the composition GifAnimator.
#include <QImage>
#include <QList>
#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantrel {

// A banner comes from the network. Logical screens and images beyond this in
// either direction are refused before anything is allocated for them.
inline constexpr int kGifMaxDimension = 4096;  // pixels

struct GifImageDescriptor {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::uint8_t packed = 0;

    bool HasLocalTable() const { return packed & 0x80; }
    bool Interlaced() const { return packed & 0x40; }
};

enum class GifLoadStatus {
    Ok,
    ShortHeader,       // fewer than the 13 header bytes
    ScreenTooLarge,    // logical screen beyond kGifMaxDimension
    BadSignature,      // neither "GIF87a" nor "GIF89a"
    ShortColourTable,  // the file ends inside the global colour table
};

// Why the last scan produced no picture.
enum class GifImageError {
    None,
    NoImage,       // end of the data, or a second wrap, before an image separator
    Truncated,     // the file ends inside the image
    TooLarge,      // image beyond kGifMaxDimension, or its pixels could not be allocated
    BadCodeSize,   // minimum code size above 11: codes would not fit 12 bits
    BadCode,       // the code after a clear code lies above the next free code
    BrokenChain,   // a prefix chain that does not strictly decrease
};

class GifDecoder {
public:
    GifDecoder();

    // Frees the file data, the global colour table and the buffers of the
    // last image; position, global colour count, delay and disposal become 0.
    // The transparency flag, index and colour are kept: a file without
    // graphic control extensions is drawn with the transparency setting left
    // by the previous one.
    void Reset();

    // Resets, then takes the header, the global colour table and the data after
    // them from `file`. On ShortColourTable everything is freed again; on every
    // status but ShortHeader the header fields below describe the file.
    GifLoadStatus Load(std::span<const std::uint8_t> file);

    // Scans from the current position for the next image and decodes it: an
    // 8-bit indexed picture with a 256-entry colour table (entries beyond the
    // file's table black). A null image when there is none: end of the data,
    // a second wrap, or a failed decode (LastImageError() says which). An image
    // of width or height 0 decodes to a null image with LastImageError() None.
    QImage NextImage();

    // Header.
    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }
    int BackgroundIndex() const { return backgroundIndex_; }
    int GlobalColourCount() const { return globalCount_; }
    // Global table entry i; black beyond the table.
    QRgb GlobalColour(int i) const;
    // Entry BackgroundIndex() of the global table when that index is not 0 and
    // there is a table; black otherwise.
    QRgb BackgroundColour() const;
    std::size_t DataSize() const { return data_.size(); }

    // State of the scan.
    const GifImageDescriptor& Descriptor() const { return descriptor_; }
    int Delay() const { return delay_; }  // hundredths of a second
    int Disposal() const { return disposal_; }
    bool Transparent() const { return transparent_; }
    int TransparentIndex() const { return transparentIndex_; }
    QRgb TransparentColour() const { return transparentColour_; }
    std::size_t Position() const { return position_; }
    GifImageError LastImageError() const { return lastError_; }
    // True when the last scan began at the start of the data or wrapped there:
    // the animation has started over.
    bool LastScanRestarted() const { return restarted_; }

private:
    struct LzwEntry {
        std::uint32_t offset;  // where the entry's string starts in linear_, when length > 0
        std::uint16_t prefix;
        std::uint16_t length;  // 0: the prefix chain does not strictly decrease
        std::uint8_t ch;       // last character of the entry's string
        std::uint8_t first;    // first character, valid when length > 0
    };
    // The compressed bytes of one image, gathered from its sub-blocks so the
    // codes can be read without a sub-block check for each of them.
    struct CodeInput {
        std::size_t next = 0;         // data_ offset of the next sub-block's length byte
        std::size_t consumed = 0;     // bytes dropped from the front of packed_
        std::size_t valid = 0;        // bytes of packed_ that hold data (8 zero bytes follow)
        bool ended = false;           // no more sub-blocks: a terminator or the end of the file
        bool terminated = false;      // ended on a terminator (at `next`)
    };

    bool DecodeImage(QImage& out);
    bool DecodeLzw(std::size_t capacity);
    // Adds at least a few KiB of sub-block data to packed_ (less at the end of
    // the image data), keeping the bits from `bitPos` on; false when none was left.
    bool Refill(std::uint64_t& bitPos);
    // The scan position once `bytes` bytes of the image data have been read.
    std::size_t PositionAfter(std::size_t start, std::size_t bytes) const;
    // The table entry as the decoder sees it: entries not written since the
    // image began read as zero.
    const LzwEntry& EntryAt(int code) const;
    // Puts the string of `code` in scratch_ (when `fill`) and gives its length
    // and first character; false for a broken prefix chain.
    bool StringOf(int code, bool fill, int& length, std::uint8_t& first);
    void AddEntry(std::uint8_t ch, int prefix, std::size_t offset);

    // file
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    std::uint8_t packed_ = 0;
    int backgroundIndex_ = 0;
    int globalCount_ = 0;
    std::vector<QRgb> globalTable_;
    std::vector<std::uint8_t> data_;  // every byte after the header and the global table

    // scan
    std::size_t position_ = 0;
    int delay_ = 0;
    int disposal_ = 0;
    bool transparent_ = false;
    int transparentIndex_ = 0;
    QRgb transparentColour_ = qRgb(0, 0, 0);
    GifImageDescriptor descriptor_;
    GifImageError lastError_ = GifImageError::None;
    bool restarted_ = false;

    // LZW working state, kept between images so a small frame allocates only
    // its picture
    std::vector<LzwEntry> table_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> codeBytes_;  // gathered sub-block data, see CodeInput
    std::unique_ptr<std::uint8_t[]> linear_;  // the pixels in the file's order
    std::size_t linearSize_ = 0;
    CodeInput input_;
    int firstFree_ = 0;
    int nextFree_ = 0;
    int written_ = 0;  // entries below this were written since the image began
    int codeSize_ = 0;
};

}  // namespace vantrel
