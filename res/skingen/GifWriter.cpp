/*
 * Writes an animated GIF89a from frames of one size. EncodeGif draws all frames stacked into one
 * tall picture and reduces it once with ToIndexed8, so every frame indexes the same 256-entry
 * global table. It then emits, in the order the format needs, the screen descriptor, the table and
 * the looping extension, then for each frame a graphic control extension, an image descriptor and
 * the LZW data cut into sub-blocks, and the trailer last. LzwEncode keeps its string table in a
 * hash map and passes each code to BitWriter, which packs codes least significant bit first into
 * bytes.
 */
#include "GifWriter.h"

#include "Quantize.h"

#include <QPainter>

#include <unordered_map>

namespace skingen {
namespace {

// GIF codes are at most 12 bits wide, so the table holds at most 4096 codes.
constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

// Holds fewer than 8 pending bits between calls. With codes of at most 12 bits, the accumulator
// never holds more than 19 bits. Example: Put(256, 9) on an empty writer emits byte 0x00 and keeps
// one bit set, so m_count is 1.
class BitWriter {
public:
    void Put(int code, int bits)
    {
        m_acc |= static_cast<std::uint32_t>(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_out.append(static_cast<char>(m_acc & 0xff));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    // Pads the last partial byte with zero bits. It resets only the pending bits, not m_out, so
    // the writer is meant to finish once.
    QByteArray Finish()
    {
        if (m_count > 0)
            m_out.append(static_cast<char>(m_acc & 0xff));
        m_acc = 0;
        m_count = 0;
        return m_out;
    }

private:
    QByteArray m_out;
    std::uint32_t m_acc = 0;
    int m_count = 0;
};

// Little-endian, as every 16-bit field of a GIF is stored.
void Put16(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

}  // namespace

// With minCodeSize 8: the clear code is 256, the end code is 257, the first new string gets code
// 258, and codes start 9 bits wide. Every index must be below the clear code, since single indices
// are sent as their own codes.
QByteArray LzwEncode(const std::vector<std::uint8_t>& indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    BitWriter bits;
    int width = minCodeSize + 1;
    int next = clear + 2;
    // A prefix code below 4096 shifted by 8 fits in 20 bits, so each (prefix, byte) pair has its
    // own key.
    std::unordered_map<std::uint32_t, int> table;  // (prefix << 8 | byte) -> code
    // The stream opens with a clear code, so the decoder starts from a fresh table.
    bits.Put(clear, width);
    // Empty input still gives a valid stream: clear code, then end code.
    if (indices.empty()) {
        bits.Put(end, width);
        return bits.Finish();
    }
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const std::uint8_t c = indices[i];
        const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | c;
        // The string prefix + c is already known, so the match is extended instead of emitting a
        // code.
        if (const auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        // Emits the longest known string, at the width the decoder expects at this point.
        bits.Put(prefix, width);
        if (next < kMaxCodes) {
            // Example at width 9: adding code 511 makes next 512, which is not above 512, so the
            // width stays 9; adding 512 makes next 513, and from then on codes are 10 bits.
            table.emplace(key, next++);
            // The decoder adds its entries one code later than we do, so it
            // widens when our next code has passed the power of two.
            if (next > (1 << width) && width < kMaxCodeBits)
                ++width;
        } else {
            // When the table is full (next is 4096), a clear code goes out at 12 bits, and both
            // sides restart from 258 at the starting width. The pair that did not match is not
            // added.
            bits.Put(clear, width);
            table.clear();
            next = clear + 2;
            width = minCodeSize + 1;
        }
        // The unmatched byte starts the next string.
        prefix = c;
    }
    // The last string is still pending after the loop, and the end code follows it at the same
    // width.
    bits.Put(prefix, width);
    bits.Put(end, width);
    return bits.Finish();
}

QByteArray EncodeGif(const QList<GifFrame>& frames)
{
    // An empty list, frames of differing sizes or an empty size give an empty result, which
    // WriteBanner treats as failure.
    if (frames.isEmpty())
        return {};
    const QSize size = frames.first().image.size();
    for (const GifFrame& f : frames) {
        if (f.image.size() != size || size.isEmpty())
            return {};
    }
    // One palette for all frames: quantise them stacked as one picture.
    QImage stack(size.width(), size.height() * frames.size(), QImage::Format_RGB32);
    {
        // The painter lives in its own scope, so it has finished drawing into stack before
        // ToIndexed8 reads it.
        QPainter p(&stack);
        for (qsizetype i = 0; i < frames.size(); ++i)
            p.drawImage(0, static_cast<int>(i) * size.height(), frames[i].image);
    }
    const QImage indexed = ToIndexed8(stack);
    QList<QRgb> palette = indexed.colorTable();
    // The screen descriptor always declares 256 entries, so a shorter colour table is padded with
    // black to keep the frame data at the offsets a reader computes.
    palette.resize(256, qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    Put16(out, size.width());
    Put16(out, size.height());
    out.append(static_cast<char>(0xf7));  // global table of 2^(7+1) entries, 8-bit colour
    out.append('\0');                     // background colour 0
    out.append('\0');                     // square pixels
    for (const QRgb c : palette) {
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    // A loop count of 0 repeats the animation endlessly; the zero byte after it ends the
    // extension.
    Put16(out, 0);
    out.append('\0');

    for (qsizetype i = 0; i < frames.size(); ++i) {
        // Graphic control extension: introducer, label and a block size of 4.
        out.append("\x21\xf9\x04", 3);
        out.append(static_cast<char>(0x04));  // disposal 1: leave the frame in place
        // The delay is in hundredths of a second.
        Put16(out, frames[i].delay);
        out.append('\0');  // no transparent colour
        out.append('\0');
        // Image descriptor: each frame covers the whole screen from (0, 0).
        out.append(static_cast<char>(0x2c));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, size.width());
        Put16(out, size.height());
        out.append('\0');  // no local table, not interlaced

        std::vector<std::uint8_t> pixels;
        pixels.reserve(static_cast<std::size_t>(size.width()) * size.height());
        // Frame i occupies rows i × height to (i + 1) × height − 1 of the stacked, indexed
        // picture.
        const int top = static_cast<int>(i) * size.height();
        for (int y = 0; y < size.height(); ++y) {
            const uchar* row = indexed.constScanLine(top + y);
            pixels.insert(pixels.end(), row, row + size.width());
        }
        // Code size 8, because palette indices use the whole byte range 0 to 255.
        constexpr int kMinCodeSize = 8;
        out.append(static_cast<char>(kMinCodeSize));
        const QByteArray data = LzwEncode(pixels, kMinCodeSize);
        // Sub-blocks of at most 255 bytes, each after its length byte; 600 bytes of data become
        // blocks of 255, 255 and 90.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            out.append(static_cast<char>(n));
            out.append(data.constData() + at, n);
        }
        // A zero-length block ends the frame's data.
        out.append('\0');
    }
    // Trailer byte, which ends the file.
    out.append(static_cast<char>(0x3b));
    return out;
}

}  // namespace skingen
