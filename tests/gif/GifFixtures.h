#pragma once
// GIF files for the tests: written by giflib (an independent encoder) or built
// byte by byte, and decoded by giflib for comparison.
#include <cstdint>
#include <string>
#include <vector>

namespace giffix {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r, g, b;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<Rgb> localTable;      // empty: none
    std::vector<std::uint8_t> pixels;  // width * height indices, top row first
    bool gce = false;
    int disposal = 0;
    int delay = 0;  // hundredths of a second
    int transparentIndex = -1;
};

struct Picture {
    int width = 0, height = 0;
    int background = 0;
    std::vector<Rgb> globalTable;  // empty: none; size a power of two from 2 to 256
    std::vector<Frame> frames;
    bool netscapeLoop = false;  // application extension with loop count 1
};

// Encodes with giflib (EGif). Interlaced rows are handed over in file order.
Bytes EncodeWithGiflib(const Picture& picture);

// Decodes with giflib (DGifSlurp, which puts interlaced rows in place).
struct Decoded {
    bool ok = false;
    int width = 0, height = 0, background = 0;
    std::vector<Frame> frames;  // pixels, descriptor, delay, disposal, transparency
    std::vector<std::vector<Rgb>> tables;  // the colour table in force for each frame
};
Decoded DecodeWithGiflib(const Bytes& file);

// Byte-level builder for files giflib would not write.
struct Builder {
    Bytes bytes;
    Builder& Header(int w, int h, int globalEntries, int background = 0, const char* sig = "GIF89a");
    Builder& Colours(const std::vector<Rgb>& table);  // count entries, padded with black
    Builder& Gce(int disposal, int delay, int transparentIndex = -1);
    Builder& Descriptor(int left, int top, int w, int h, std::uint8_t packed = 0);
    // Minimum code size, then `codes` packed at the decoder's code sizes,
    // least significant bit first, in sub-blocks of at most 255, then 0.
    Builder& Codes(int minimum, const std::vector<int>& codes, bool terminator = true);
    Builder& Raw(const Bytes& b);
    Builder& Byte(std::uint8_t b);
    Builder& Trailer() { return Byte(0x3B); }
};

// LZW-encodes indices the way a decoder reads them back: a clear code first,
// codes growing to 12 bits, and, when `clearWhenFull` is false, no clear code
// once the table holds 4096 entries (12-bit codes go on without new entries).
std::vector<int> LzwEncode(const std::vector<std::uint8_t>& indices, int minimum, bool clearWhenFull);

// The code size the decoder uses for each code of `codes`.
std::vector<int> CodeSizes(const std::vector<int>& codes, int minimum);

std::vector<Rgb> Palette(int count, int seed);
std::vector<std::uint8_t> Noise(int count, int colours, unsigned seed, int runs = 1);

}  // namespace giffix
