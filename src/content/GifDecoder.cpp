#include "content/GifDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantrel {

namespace {

constexpr std::size_t kHeaderSize = 13;
constexpr std::size_t kDescriptorSize = 10;
constexpr int kLzwTableSize = 4096;  // 12-bit codes
constexpr int kLzwMaxCodeSize = 12;  // bits

std::uint8_t At(std::span<const std::uint8_t> bytes, std::size_t i) { return bytes[i]; }

int Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

QRgb Black() { return qRgb(0, 0, 0); }

// Room after the decoded pixels: a string of up to 4096 bytes is written
// whole (and its copy may run 8 bytes past it) before the decoder sees that
// the picture is full.
constexpr std::size_t kLinearSlack = 2 * kLzwTableSize + 16;
// Sub-block data is gathered this many bytes at a time.
constexpr std::size_t kGatherBytes = 4096;
// Working buffers above this many bytes are given back after the image: a
// banner's stay, a rare large picture's do not.
constexpr std::size_t kKeptBufferBytes = 256 * 1024;

// Copies the `n` (at least 1) bytes at `src` to `dst`, 8 at a time, and may
// write up to 7 bytes past them. `src` lies before `dst` and the string ends
// at or before `dst`, so every byte read that belongs to the string is read
// before anything is written over it.
inline void CopyString(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    for (;;) {
        std::uint64_t v;
        std::memcpy(&v, src, 8);
        std::memcpy(dst, &v, 8);
        if (n <= 8)
            return;
        n -= 8;
        src += 8;
        dst += 8;
    }
}

// Four bytes, least significant first (compilers make this one load).
inline std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

GifDecoder::GifDecoder() = default;

void GifDecoder::Reset()
{
    data_.clear();
    data_.shrink_to_fit();
    globalTable_.clear();
    globalTable_.shrink_to_fit();
    linear_.reset();
    linearSize_ = 0;
    codeBytes_.clear();
    codeBytes_.shrink_to_fit();
    position_ = 0;
    globalCount_ = 0;
    delay_ = 0;
    disposal_ = 0;
    lastError_ = GifImageError::None;
    restarted_ = false;
}

GifLoadStatus GifDecoder::Load(std::span<const std::uint8_t> file)
{
    Reset();
    if (file.size() < kHeaderSize)
        return GifLoadStatus::ShortHeader;
    screenWidth_ = Le16(&file[6]);
    screenHeight_ = Le16(&file[8]);
    packed_ = file[10];
    backgroundIndex_ = file[11];
    if (screenWidth_ > kGifMaxDimension || screenHeight_ > kGifMaxDimension)
        return GifLoadStatus::ScreenTooLarge;
    if (std::memcmp(file.data(), "GIF87a", 6) != 0 && std::memcmp(file.data(), "GIF89a", 6) != 0)
        return GifLoadStatus::BadSignature;

    std::size_t offset = kHeaderSize;
    if (packed_ & 0x80) {
        const int count = 2 << (packed_ & 7);
        if (file.size() - offset < static_cast<std::size_t>(count) * 3) {
            Reset();
            return GifLoadStatus::ShortColourTable;
        }
        globalTable_.resize(count);
        for (int i = 0; i < count; ++i, offset += 3)
            globalTable_[i] = qRgb(At(file, offset), At(file, offset + 1), At(file, offset + 2));
        globalCount_ = count;
    }
    data_.assign(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    position_ = 0;
    return GifLoadStatus::Ok;
}

QRgb GifDecoder::GlobalColour(int i) const
{
    return i >= 0 && i < globalCount_ ? globalTable_[i] : Black();
}

QRgb GifDecoder::BackgroundColour() const
{
    return backgroundIndex_ != 0 && globalCount_ > 0 ? GlobalColour(backgroundIndex_) : Black();
}

QImage GifDecoder::NextImage()
{
    lastError_ = GifImageError::None;
    restarted_ = position_ == 0;
    bool wrapped = false;
    const std::size_t size = data_.size();
    // The trailer, an empty extension and any stray byte send the scan back to
    // the start of the data, once: this is how an animation loops (loop counts
    // of application extensions are not honoured).
    auto wrap = [&] {
        position_ = 0;
        if (wrapped)
            return false;
        wrapped = restarted_ = true;
        return true;
    };
    auto endOfData = [&] {
        position_ = 0;
        lastError_ = GifImageError::NoImage;
        return QImage();
    };

    for (;;) {
        while (position_ < size && data_[position_] == 0)
            ++position_;
        if (position_ >= size)
            return endOfData();
        const std::uint8_t introducer = data_[position_];
        if (introducer == 0x2C) {
            QImage image;
            if (!DecodeImage(image))
                return QImage();
            return image;
        }
        if (introducer == 0x3B) {
            if (!wrap())
                return endOfData();
            continue;
        }
        if (introducer != 0x21) {
            if (!wrap())
                return endOfData();
            continue;
        }
        // Extension: introducer, label, size of the first sub-block.
        if (size - position_ < 3)
            return endOfData();
        const std::uint8_t label = data_[position_ + 1];
        const std::size_t blockSize = data_[position_ + 2];
        if (blockSize == 0) {
            if (!wrap())
                return endOfData();
            continue;
        }
        const std::size_t block = position_ + 3;
        if (label == 0xF9) {
            // Graphic control: packed, delay (16-bit little-endian), transparent index.
            if (size - block < 4)
                return endOfData();
            const std::uint8_t packed = data_[block];
            disposal_ = (packed >> 2) & 7;
            transparent_ = packed & 1;
            if (const int delay = Le16(&data_[block + 1]); delay != 0)
                delay_ = delay;
            transparentIndex_ = data_[block + 3];
        }
        position_ = block + blockSize;
        if (label == 0xFF) {
            // Application: the identifier block, then one data sub-block.
            if (position_ >= size)
                return endOfData();
            position_ += 1 + std::size_t{data_[position_]};
        }
        // Only the first sub-block is skipped; the next byte is taken to be
        // the terminator. A longer extension leaves the scan on a byte that
        // is no block introducer, which wraps.
        position_ += 1;
    }
}


bool GifDecoder::DecodeImage(QImage& out)
{
    const std::size_t size = data_.size();
    if (size - position_ < kDescriptorSize) {
        position_ = size;
        lastError_ = GifImageError::Truncated;
        return false;
    }
    const std::uint8_t* d = &data_[position_];
    descriptor_ = {Le16(d + 1), Le16(d + 3), Le16(d + 5), Le16(d + 7), d[9]};
    position_ += kDescriptorSize;
    const int width = descriptor_.width;
    const int height = descriptor_.height;
    if (width > kGifMaxDimension || height > kGifMaxDimension) {
        lastError_ = GifImageError::TooLarge;
        return false;
    }

    QImage image;
    if (width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_Indexed8);
        if (image.isNull()) {
            lastError_ = GifImageError::TooLarge;
            return false;
        }
    }

    QList<QRgb> colours(256, Black());
    if (descriptor_.HasLocalTable()) {
        const int count = 1 << ((descriptor_.packed & 7) + 1);
        if (size - position_ < static_cast<std::size_t>(count) * 3) {
            position_ = size;
            lastError_ = GifImageError::Truncated;
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* c = &data_[position_ + 3 * static_cast<std::size_t>(i)];
            colours[i] = qRgb(c[0], c[1], c[2]);
        }
        position_ += static_cast<std::size_t>(count) * 3;
    } else {
        for (int i = 0; i < globalCount_; ++i)
            colours[i] = globalTable_[i];
    }
    // An index beyond the table names black, as the pixels of that index are drawn.
    if (transparent_)
        transparentColour_ = colours[transparentIndex_];

    // The pixels are decoded in the file's order into linear_ (LZW strings
    // are copied from where they appeared before), then put in their rows.
    const std::size_t count =
        image.isNull() ? 0 : static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (linearSize_ < count + kLinearSlack) {
        linear_.reset();  // the old buffer goes before the new one is taken
        linearSize_ = 0;
        linear_.reset(new (std::nothrow) std::uint8_t[count + kLinearSlack]);
        if (!linear_) {
            lastError_ = GifImageError::TooLarge;
            return false;
        }
        linearSize_ = count + kLinearSlack;
    }
    const bool ok = DecodeLzw(count);
    if (ok && !image.isNull()) {
        const std::uint8_t* src = linear_.get();
        const auto w = static_cast<std::size_t>(width);
        const auto stride = static_cast<std::size_t>(image.bytesPerLine());
        auto put = [&](int row) {
            std::uint8_t* line = image.bits() + static_cast<std::size_t>(row) * stride;
            std::memcpy(line, src, w);
            std::memset(line + w, 0, stride - w);
            src += w;
        };
        if (!descriptor_.Interlaced()) {
            for (int y = 0; y < height; ++y)
                put(y);
        } else {
            // Rows 0, 8, 16... (pass 1), 4, 12... (pass 2), 2, 6... (pass 3),
            // then the odd rows.
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < height; y += kStep[pass])
                    put(y);
        }
        image.setColorTable(colours);
    }
    if (linearSize_ > kKeptBufferBytes) {
        linear_.reset();
        linearSize_ = 0;
    }
    if (codeBytes_.size() > kKeptBufferBytes) {
        codeBytes_.clear();
        codeBytes_.shrink_to_fit();
    }
    if (!ok)
        return false;
    out = std::move(image);
    ++position_;  // past the terminator of the image data
    return true;
}

bool GifDecoder::Refill(std::uint64_t& bitPos)
{
    if (input_.ended)
        return false;
    // Keep the bytes not yet fully read; everything before them is dropped.
    const std::size_t keepFrom = static_cast<std::size_t>(bitPos >> 3);
    const std::size_t kept = input_.valid - keepFrom;
    if (codeBytes_.size() < kept + kGatherBytes + 255 + 8)
        codeBytes_.resize(kept + kGatherBytes + 255 + 8);
    std::memmove(codeBytes_.data(), codeBytes_.data() + keepFrom, kept);
    input_.consumed += keepFrom;
    bitPos -= std::uint64_t{keepFrom} * 8;
    std::size_t valid = kept;
    const std::size_t size = data_.size();
    std::size_t next = input_.next;
    while (valid - kept < kGatherBytes) {
        if (next >= size) {
            input_.ended = true;
            break;
        }
        const std::size_t length = data_[next];
        if (length == 0) {
            input_.ended = input_.terminated = true;
            break;
        }
        const std::size_t available = std::min(length, size - next - 1);
        std::memcpy(codeBytes_.data() + valid, &data_[next + 1], available);
        valid += available;
        if (available < length) {
            next = size;
            input_.ended = true;
            break;
        }
        next += 1 + length;
    }
    input_.next = next;
    std::memset(codeBytes_.data() + valid, 0, 8);
    const bool added = valid > input_.valid - keepFrom;
    input_.valid = valid;
    return added;
}

std::size_t GifDecoder::PositionAfter(std::size_t start, std::size_t bytes) const
{
    // Walks the sub-blocks again; `bytes` lies within those gathered.
    std::size_t p = start;
    for (;;) {
        const std::size_t length = data_[p];
        if (bytes <= length)
            return p + 1 + bytes;
        bytes -= length;
        p += 1 + length;
    }
}

const GifDecoder::LzwEntry& GifDecoder::EntryAt(int code) const
{
    static constexpr LzwEntry kUnwritten{};
    return code < written_ ? table_[code] : kUnwritten;
}

bool GifDecoder::StringOf(int code, bool fill, int& length, std::uint8_t& first)
{
    // Codes below the next free code carry their length and first character,
    // worked out when they were added from entries that have not changed since.
    // A code at or above it (taken over as the previous code) may be an old
    // entry from before a clear code or one never written: walk it until the
    // chain meets the current part of the table.
    int staleSteps = 0;
    int c = code;
    while (c >= nextFree_) {
        const int prefix = EntryAt(c).prefix;
        if (prefix >= c)
            return false;
        c = prefix;
        ++staleSteps;
    }
    int baseLength = 1;
    if (c < firstFree_) {
        first = static_cast<std::uint8_t>(c);
    } else {
        baseLength = table_[c].length;
        if (baseLength == 0)
            return false;
        first = table_[c].first;
    }
    length = baseLength + staleSteps;
    if (!fill)
        return true;
    // Strictly decreasing codes below 4096: fewer than 4096 characters.
    c = code;
    for (int i = length - 1; i > 0; --i) {
        const LzwEntry& e = EntryAt(c);
        scratch_[i] = e.ch;
        c = e.prefix;
    }
    scratch_[0] = static_cast<std::uint8_t>(c);
    return true;
}

void GifDecoder::AddEntry(std::uint8_t ch, int prefix, std::size_t offset)
{
    if (nextFree_ >= kLzwTableSize)
        return;  // a full table takes no more entries until a clear code
    LzwEntry& e = table_[nextFree_];
    e.offset = static_cast<std::uint32_t>(offset);
    e.prefix = static_cast<std::uint16_t>(prefix);
    e.ch = ch;
    e.length = 0;
    e.first = 0;
    if (prefix < firstFree_) {
        e.length = 2;
        e.first = static_cast<std::uint8_t>(prefix);
    } else if (prefix < nextFree_ && table_[prefix].length > 0) {
        e.length = static_cast<std::uint16_t>(table_[prefix].length + 1);
        e.first = table_[prefix].first;
    }
    ++nextFree_;
    written_ = std::max(written_, nextFree_);
    if (nextFree_ == (1 << codeSize_) && codeSize_ < kLzwMaxCodeSize)
        ++codeSize_;
}

// The pixels go to linear_ in the file's order, up to `capacity`; the rest of
// the capacity is set to 0. On a clean end, position_ is left just past the
// last byte read, or on the terminator when the data ran out before an end
// code, as a reader taking one byte at a time would leave it.
bool GifDecoder::DecodeLzw(std::size_t capacity)
{
    if (position_ >= data_.size()) {
        lastError_ = GifImageError::Truncated;
        return false;
    }
    const int minimum = data_[position_++];
    if (minimum >= kLzwMaxCodeSize) {
        lastError_ = GifImageError::BadCodeSize;
        return false;
    }
    // The code table (48 KiB) is made on the first picture decoded, not with
    // the decoder: a monitor that shows no banner never needs it.
    if (table_.empty()) {
        table_.resize(kLzwTableSize);
        scratch_.resize(kLzwTableSize);
    }
    const int clear = 1 << minimum;
    const int end = clear + 1;
    firstFree_ = clear + 2;
    nextFree_ = firstFree_;
    written_ = 0;
    codeSize_ = minimum + 1;
    const std::size_t start = position_;
    input_ = CodeInput{};
    input_.next = start;
    std::uint64_t bitPos = 0;

    std::uint8_t* const out = linear_.get();
    std::size_t outLen = 0;
    std::size_t prevPos = 0;  // where the previous code's string was written
    int previous = -1;  // none yet: the stream is read as if it began with a clear code
    // Whether the picture still takes pixels: once it is full the codes are
    // only checked, up to the end code.
    bool filling = capacity > 0;
    LzwEntry* const table = table_.data();

    auto finish = [&](bool ok, GifImageError error) {
        if (!ok) {
            lastError_ = error;
            return false;
        }
        if (outLen < capacity)
            std::memset(out + outLen, 0, capacity - outLen);
        return true;
    };
    // Where the scan stays after a code read in full.
    auto settle = [&] {
        const std::uint64_t bits = std::uint64_t{input_.consumed} * 8 + bitPos;
        position_ = PositionAfter(start, static_cast<std::size_t>((bits + 7) / 8));
    };
    enum class Read { Ok, EndOfImageData, Truncated };
    int code = 0;
    auto read = [&]() -> Read {
        if (bitPos + static_cast<unsigned>(codeSize_) > std::uint64_t{input_.valid} * 8) {
            while (Refill(bitPos) &&
                   bitPos + static_cast<unsigned>(codeSize_) > std::uint64_t{input_.valid} * 8) {
            }
            if (bitPos + static_cast<unsigned>(codeSize_) > std::uint64_t{input_.valid} * 8) {
                if (input_.terminated) {
                    position_ = input_.next;  // stays on the terminator
                    return Read::EndOfImageData;
                }
                position_ = data_.size();
                return Read::Truncated;
            }
        }
        const std::uint32_t word = Le32(codeBytes_.data() + (bitPos >> 3));
        code = static_cast<int>((word >> (bitPos & 7)) & ((1u << codeSize_) - 1));
        bitPos += static_cast<unsigned>(codeSize_);
        return Read::Ok;
    };

    for (;;) {
        Read r = read();
        if (r == Read::Truncated)
            return finish(false, GifImageError::Truncated);
        if (r == Read::EndOfImageData)
            return finish(true, GifImageError::None);
        if (code == end) {
            settle();
            return finish(true, GifImageError::None);
        }
        if (code == clear) {
            codeSize_ = minimum + 1;
            nextFree_ = firstFree_;
            r = read();
            if (r == Read::Truncated)
                return finish(false, GifImageError::Truncated);
            if (r == Read::EndOfImageData)
                return finish(true, GifImageError::None);
            previous = -1;
        }
        if (previous < 0) {
            if (code > nextFree_) {
                settle();
                return finish(false, GifImageError::BadCode);
            }
            if (filling) {
                prevPos = outLen;
                out[outLen++] = static_cast<std::uint8_t>(code);
                filling = outLen < capacity;
            }
            previous = code;
            continue;
        }
        const std::size_t at = outLen;
        std::uint8_t first = 0;
        if (!filling) {
            int length = 0;
            if (!StringOf(code < nextFree_ ? code : previous, false, length, first)) {
                settle();
                return finish(false, GifImageError::BrokenChain);
            }
        } else if (code < nextFree_) {
            if (code < firstFree_) {
                first = static_cast<std::uint8_t>(code);
                out[outLen++] = first;
            } else {
                const LzwEntry& e = table[code];
                if (e.length == 0) {
                    settle();
                    return finish(false, GifImageError::BrokenChain);
                }
                CopyString(out + outLen, out + e.offset, e.length);
                outLen += e.length;
                first = e.first;
            }
        } else if (previous < nextFree_) {
            // The code being defined right now: the previous string, which was
            // the last one written, and its own first character.
            if (previous >= firstFree_ && table[previous].length == 0) {
                settle();
                return finish(false, GifImageError::BrokenChain);
            }
            const std::size_t n = outLen - prevPos;
            CopyString(out + outLen, out + prevPos, n);
            first = out[prevPos];
            out[outLen + n] = first;
            outLen += n + 1;
        } else {
            // A previous code above the table (a code beyond the next free one
            // was taken as if it were that one): its string comes from entries
            // of before the last clear code, or from unwritten ones.
            int length = 0;
            if (!StringOf(previous, true, length, first)) {
                settle();
                return finish(false, GifImageError::BrokenChain);
            }
            std::memcpy(out + outLen, scratch_.data(), static_cast<std::size_t>(length));
            out[outLen + static_cast<std::size_t>(length)] = first;
            outLen += static_cast<std::size_t>(length) + 1;
        }
        AddEntry(first, previous, prevPos);
        previous = code;
        prevPos = at;
        if (filling && outLen >= capacity) {
            outLen = capacity;
            filling = false;
        }
    }
}

}  // namespace vantrel
