/*
 * Produces GIF test files in two ways and reads them back with giflib. EncodeWithGiflib drives
 * giflib's EGif writer over a Picture and collects the output in a byte vector through
 * WriteToVector. DecodeWithGiflib feeds bytes through ReadFromVector to DGifSlurp and flattens the
 * result into a Decoded, with one colour table per frame. Builder appends raw GIF structures for
 * files giflib would not write; its Codes step packs LZW codes at the widths CodeSizes computes,
 * and LzwEncode can supply those codes. Palette and Noise make repeatable colour tables and index
 * data from a seed.
 */
#include "GifFixtures.h"

#include <gif_lib.h>

#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

namespace giffix {

namespace {

// Output callback for EGifOpen: UserData is the Bytes passed there, and returning the full length
// tells giflib that every byte was taken.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Read position over a byte vector for DGifOpen; at never passes bytes->size().
struct Reader {
    const Bytes* bytes;
    std::size_t at;
};

// Copies at most what remains, so a read at the end of the vector returns a short count, or 0 once
// everything is used, instead of reading past it.
int ReadFromVector(GifFileType* gif, GifByteType* data, int length)
{
    auto* in = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(length, in->bytes->size() - in->at);
    std::memcpy(data, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

// An empty table yields nullptr, which giflib takes as no colour table.
ColorMapObject* MakeMap(const std::vector<Rgb>& table)
{
    if (table.empty())
        return nullptr;
    std::vector<GifColorType> colours;
    for (const Rgb& c : table)
        colours.push_back({c.r, c.g, c.b});
    return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

// Turns any giflib status other than GIF_OK into an exception that names the failing call.
void Check(int result, const char* what)
{
    if (result != GIF_OK)
        throw std::runtime_error(what);
}

}  // namespace

Bytes EncodeWithGiflib(const Picture& picture)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen");
    // true asks giflib for a GIF89a signature, which the extensions written below need.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(picture.globalTable);
    Check(EGifPutScreenDesc(gif, picture.width, picture.height, 8, picture.background, global),
          "EGifPutScreenDesc");
    // The map is released right after the descriptor that used it; each local map below is handled
    // the same way.
    GifFreeMapObject(global);
    if (picture.netscapeLoop) {
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "leader");
        Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "block");
        // Application sub-block: id 1, then the loop count 1 as a little-endian 16-bit value.
        const std::uint8_t loop[] = {1, 1, 0};
        Check(EGifPutExtensionBlock(gif, 3, loop), "block");
        Check(EGifPutExtensionTrailer(gif), "trailer");
    }
    for (const Frame& f : picture.frames) {
        if (f.gce) {
            // Zero-initialised so that fields not set here stay 0; a transparentIndex of -1 passes
            // through as giflib's value for no transparent colour.
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = f.transparentIndex;
            gcb.UserInputFlag = false;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), "gce");
        }
        ColorMapObject* local = MakeMap(f.localTable);
        Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local),
              "EGifPutImageDesc");
        GifFreeMapObject(local);
        // EGifPutLine writes rows one after another, so this lists row indices in the order the
        // file stores them, which for interlaced frames is pass order.
        std::vector<int> order;
        if (f.interlaced) {
            // The four interlace passes are every 8th row from 0, every 8th from 4, every 4th from
            // 2 and every 2nd from 1. For a height of 5 this gives 0, 4, 2, 1, 3.
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            // f.pixels must hold width * height indices, top row first; each row is copied out
            // because EGifPutLine takes a non-const buffer.
            std::vector<GifPixelType> line(f.pixels.begin() + y * f.width,
                                           f.pixels.begin() + (y + 1) * f.width);
            Check(EGifPutLine(gif, line.data(), f.width), "EGifPutLine");
        }
    }
    // Closing writes the trailer; the output is complete only once this succeeds.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        throw std::runtime_error("EGifCloseFile");
    return out;
}

Decoded DecodeWithGiflib(const Bytes& file)
{
    Decoded d;
    Reader reader{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromVector, &error);
    // Any failure leaves ok false and every other field at its default, so callers test ok first.
    if (!gif)
        return d;
    // DGifSlurp reads every image and extension; when it fails, the handle is still closed before
    // returning.
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return d;
    }
    d.ok = true;
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.background = gif->SBackGroundColor;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        Frame f;
        f.left = s.ImageDesc.Left;
        f.top = s.ImageDesc.Top;
        f.width = s.ImageDesc.Width;
        f.height = s.ImageDesc.Height;
        f.interlaced = s.ImageDesc.Interlace;
        // DGifSlurp stores interlaced rasters already de-interlaced, so pixels come out top row
        // first, the same layout as the encoder's input.
        f.pixels.assign(s.RasterBits, s.RasterBits + f.width * f.height);
        GraphicsControlBlock gcb;
        // Only a frame that has a graphic control extension succeeds here; otherwise gce stays
        // false and the delay, disposal and transparency defaults remain.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            f.gce = true;
            f.delay = gcb.DelayTime;
            f.disposal = gcb.DisposalMode;
            f.transparentIndex = gcb.TransparentColor;
        }
        // The table in force is the frame's local one, else the global one; with neither, this
        // frame's entry in tables is empty.
        const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
        std::vector<Rgb> table;
        for (int c = 0; map && c < map->ColorCount; ++c)
            table.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
        d.frames.push_back(std::move(f));
        d.tables.push_back(std::move(table));
    }
    DGifCloseFile(gif, &error);
    return d;
}

// Writes the 6-byte signature (sig must hold at least 6 chars) and the logical screen descriptor.
// The packed byte sets the global-table flag, colour resolution 7 and a size field s, meaning
// 2^(s+1) entries, the smallest count that holds globalEntries. For 5 entries, s grows 0, 1, 2
// until 2 << s = 8 is at least 5. With no entries, packed stays 0. Width and height go
// little-endian, and the last byte is an aspect ratio of 0.
Builder& Builder::Header(int w, int h, int globalEntries, int background, const char* sig)
{
    bytes.insert(bytes.end(), sig, sig + 6);
    std::uint8_t packed = 0;
    if (globalEntries > 0) {
        int bits = 0;
        while ((2 << bits) < globalEntries)
            ++bits;
        packed = static_cast<std::uint8_t>(0x80 | 0x70 | bits);
    }
    const Bytes rest = {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8),
                        packed, std::uint8_t(background), 0};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return *this;
}

// Writes the entries exactly as given, three bytes each; the header's size field decides how many
// the decoder reads.
Builder& Builder::Colours(const std::vector<Rgb>& table)
{
    for (const Rgb& c : table) {
        bytes.push_back(c.r);
        bytes.push_back(c.g);
        bytes.push_back(c.b);
    }
    return *this;
}

// Graphic control extension: introducer 0x21, label 0xF9, block size 4, then a packed byte with
// disposal in bits 2-4 and the transparency flag in bit 0. The delay follows little-endian, then
// the transparent index (0 when none) and a block terminator.
Builder& Builder::Gce(int disposal, int delay, int transparentIndex)
{
    const std::uint8_t packed =
        static_cast<std::uint8_t>((disposal << 2) | (transparentIndex >= 0 ? 1 : 0));
    return Raw({0x21, 0xF9, 4, packed, std::uint8_t(delay), std::uint8_t(delay >> 8),
                std::uint8_t(transparentIndex >= 0 ? transparentIndex : 0), 0});
}

// Image descriptor: separator 0x2C and four little-endian 16-bit fields; packed carries the
// local-table, interlace and size bits exactly as the caller composes them.
Builder& Builder::Descriptor(int left, int top, int w, int h, std::uint8_t packed)
{
    return Raw({0x2C, std::uint8_t(left), std::uint8_t(left >> 8), std::uint8_t(top),
                std::uint8_t(top >> 8), std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h),
                std::uint8_t(h >> 8), packed});
}

// Tracks code width as a decoder does, recording each code's width before that code is applied. A
// clear code resets the width and the next entry, and the end code changes nothing. The first code
// after a clear adds no entry; each later code adds one while next is under 4096, and the width
// grows when next reaches 1 << size, up to 12. Example, minimum 2 (clear 4, end 5): codes 4, 1, 1,
// 1, x get widths 3, 3, 3, 3, 4, because the third 1 makes next 8.
std::vector<int> CodeSizes(const std::vector<int>& codes, int minimum)
{
    const int clear = 1 << minimum, end = clear + 1;
    int size = minimum + 1, next = clear + 2;
    bool first = true;
    std::vector<int> sizes;
    for (int code : codes) {
        sizes.push_back(size);
        if (code == clear) {
            size = minimum + 1;
            next = clear + 2;
            first = true;
        } else if (code == end) {
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next == (1 << size) && size < 12)
                ++size;
        }
    }
    return sizes;
}

// Bits collect in acc least significant first. count stays under 8 between codes and a code is at
// most 12 bits, so acc never needs more than 20 bits. A leftover partial byte is flushed with zero
// high bits.
Builder& Builder::Codes(int minimum, const std::vector<int>& codes, bool terminator)
{
    const std::vector<int> sizes = CodeSizes(codes, minimum);
    Bytes packed;
    std::uint32_t acc = 0;
    int count = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        acc |= static_cast<std::uint32_t>(codes[i]) << count;
        count += sizes[i];
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed.push_back(static_cast<std::uint8_t>(acc));
    bytes.push_back(static_cast<std::uint8_t>(minimum));
    // Data is split into sub-blocks of at most 255 bytes, each prefixed by its length; a false
    // terminator ends the stream without the zero-length block.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        bytes.push_back(static_cast<std::uint8_t>(n));
        bytes.insert(bytes.end(), packed.begin() + at, packed.begin() + at + n);
    }
    if (terminator)
        bytes.push_back(0);
    return *this;
}

Builder& Builder::Raw(const Bytes& b)
{
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

Builder& Builder::Byte(std::uint8_t b)
{
    bytes.push_back(b);
    return *this;
}

// dict maps (prefix code, next index) to the code for that string, and w is the code for the
// longest match so far. Example with minimum 2 and indices 0, 0, 0: clear 4, then 0 (adding entry
// 6 for 0,0), then 6, then end 5. Once next reaches 4096 no entry is added; with clearWhenFull, a
// clear code is emitted and the table reset instead.
std::vector<int> LzwEncode(const std::vector<std::uint8_t>& indices, int minimum, bool clearWhenFull)
{
    const int clear = 1 << minimum, end = clear + 1;
    std::map<std::pair<int, int>, int> dict;
    int next = clear + 2;
    std::vector<int> codes{clear};
    // No indices still give a decodable stream: clear, then end.
    if (indices.empty()) {
        codes.push_back(end);
        return codes;
    }
    int w = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const int c = indices[i];
        auto it = dict.find({w, c});
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        codes.push_back(w);
        if (next < 4096) {
            dict[{w, c}] = next++;
        } else if (clearWhenFull) {
            codes.push_back(clear);
            dict.clear();
            next = clear + 2;
        }
        w = c;
    }
    codes.push_back(w);
    codes.push_back(end);
    return codes;
}

// Colours depend only on i and seed; the uint8_t casts wrap each value modulo 256.
std::vector<Rgb> Palette(int count, int seed)
{
    std::vector<Rgb> t;
    for (int i = 0; i < count; ++i)
        t.push_back({std::uint8_t(i * 37 + seed), std::uint8_t(i * 11 + 3 * seed),
                     std::uint8_t(255 - i * 5 - seed)});
    return t;
}

// Seeded mt19937, so each seed repeats its output. Runs of 1 to runs equal indices, each below
// colours, are appended, and the last run is cut so the result has exactly count entries. colours
// and runs must be positive because both are used as divisors.
std::vector<std::uint8_t> Noise(int count, int colours, unsigned seed, int runs)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v;
    while (static_cast<int>(v.size()) < count) {
        const auto c = static_cast<std::uint8_t>(rng() % colours);
        const int n = 1 + static_cast<int>(rng() % runs);
        for (int i = 0; i < n && static_cast<int>(v.size()) < count; ++i)
            v.push_back(c);
    }
    return v;
}

}  // namespace giffix
