#include "content/GifDecoder.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

constexpr std::size_t kHeaderSize = 13;
constexpr std::size_t kDescriptorSize = 10;
constexpr int kLzwTableSize = 4096;  // 12-bit codes
constexpr int kLzwMaxCodeSize = 12;  // bits

std::uint8_t At(std::span<const std::uint8_t> bytes, std::size_t i) { return bytes[i]; }

int Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

QRgb Black() { return qRgb(0, 0, 0); }

// Writes decoded pixels in the file's row order. Interlaced images send rows
// 0, 8, 16... (pass 1), 4, 12... (pass 2), 2, 6... (pass 3), then the odd rows.
// Pixels beyond the image are dropped.
class PixelCursor {
public:
    PixelCursor(std::uint8_t* pixels, int width, int height, int stride, bool interlaced)
        : pixels_(pixels), width_(width), height_(height), stride_(stride),
          interlaced_(interlaced), exhausted_(pixels == nullptr || width <= 0 || height <= 0)
    {
    }

    bool Exhausted() const { return exhausted_; }

    void Put(std::uint8_t value)
    {
        if (exhausted_)
            return;
        if (column_ == width_) {
            column_ = 0;
            if (!interlaced_) {
                if (++row_ >= height_) {
                    exhausted_ = true;
                    return;
                }
            } else {
                row_ += pass_ <= 2 ? 8 : pass_ == 3 ? 4 : 2;
                // A pass with no rows in a short image is skipped: an image 3 rows
                // high has nothing in pass 2 and goes on with row 2 of pass 3.
                while (row_ >= height_) {
                    if (++pass_ > 4) {
                        exhausted_ = true;
                        return;
                    }
                    row_ = 16 >> pass_;
                }
            }
        }
        pixels_[static_cast<std::size_t>(row_) * stride_ + column_] = value;
        ++column_;
    }

    // Put() for each of `count` values in turn, a row's share at a time.
    void PutRun(const std::uint8_t* values, int count)
    {
        while (count > 0 && !exhausted_) {
            if (column_ == width_) {
                Put(*values++);  // moves to the next row, as Put() alone would
                --count;
                continue;
            }
            const int n = std::min(count, width_ - column_);
            std::memcpy(pixels_ + static_cast<std::size_t>(row_) * stride_ + column_, values,
                        static_cast<std::size_t>(n));
            column_ += n;
            values += n;
            count -= n;
        }
    }

private:
    std::uint8_t* pixels_;
    int width_;
    int height_;
    int stride_;
    bool interlaced_;
    bool exhausted_;
    int column_ = 0;
    int row_ = 0;
    int pass_ = 1;
};

}  // namespace

GifDecoder::GifDecoder() : table_(kLzwTableSize), scratch_(kLzwTableSize) {}

void GifDecoder::Reset()
{
    data_.clear();
    data_.shrink_to_fit();
    globalTable_.clear();
    globalTable_.shrink_to_fit();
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
        image.fill(0);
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

    std::uint8_t* pixels = image.isNull() ? nullptr : image.bits();
    const int stride = image.isNull() ? 0 : static_cast<int>(image.bytesPerLine());
    if (!DecodeLzw(pixels, stride, descriptor_.Interlaced()))
        return false;
    if (!image.isNull())
        image.setColorTable(colours);
    out = std::move(image);
    ++position_;  // past the terminator of the image data
    return true;
}

GifDecoder::Read GifDecoder::ReadCode(int size, int& code)
{
    while (pendingCount_ < size) {
        if (subBlockLeft_ == 0) {
            if (position_ >= data_.size())
                return Read::Truncated;
            const std::uint8_t length = data_[position_];
            if (length == 0)
                return Read::EndOfImageData;  // the position stays on the terminator
            ++position_;
            subBlockLeft_ = length;
        }
        if (position_ >= data_.size())
            return Read::Truncated;
        pendingBits_ |= std::uint32_t{data_[position_++]} << pendingCount_;
        pendingCount_ += 8;
        --subBlockLeft_;
    }
    code = static_cast<int>(pendingBits_ & ((1u << size) - 1));
    pendingBits_ >>= size;
    pendingCount_ -= size;
    return Read::Ok;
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
        const int prefix = table_[c].prefix;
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
    // Strictly decreasing codes below 4096: at most 4096 characters.
    c = code;
    for (int i = length - 1; i > 0; --i) {
        scratch_[i] = table_[c].ch;
        c = table_[c].prefix;
    }
    scratch_[0] = static_cast<std::uint8_t>(c);
    return true;
}

void GifDecoder::AddEntry(std::uint8_t ch, int prefix)
{
    if (nextFree_ >= kLzwTableSize)
        return;  // a full table takes no more entries until a clear code
    LzwEntry& e = table_[nextFree_];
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
    if (nextFree_ == (1 << codeSize_) && codeSize_ < kLzwMaxCodeSize)
        ++codeSize_;
}

bool GifDecoder::DecodeLzw(std::uint8_t* pixels, int stride, bool interlaced)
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
    const int clear = 1 << minimum;
    const int end = clear + 1;
    firstFree_ = clear + 2;
    nextFree_ = firstFree_;
    codeSize_ = minimum + 1;
    pendingBits_ = 0;
    pendingCount_ = 0;
    subBlockLeft_ = 0;
    std::fill(table_.begin(), table_.end(), LzwEntry{});

    PixelCursor cursor(pixels, descriptor_.width, descriptor_.height, stride, interlaced);
    auto fail = [&](GifImageError error) {
        lastError_ = error;
        return false;
    };
    auto put = [&](int length) { cursor.PutRun(scratch_.data(), length); };

    int previous = -1;  // none yet: the stream is read as if it began with a clear code
    for (;;) {
        int code = 0;
        Read r = ReadCode(codeSize_, code);
        if (r == Read::Truncated)
            return fail(GifImageError::Truncated);
        if (r == Read::EndOfImageData || code == end)
            return true;
        if (code == clear) {
            codeSize_ = minimum + 1;
            nextFree_ = firstFree_;
            r = ReadCode(codeSize_, code);
            if (r == Read::Truncated)
                return fail(GifImageError::Truncated);
            if (r == Read::EndOfImageData)
                return true;
            previous = -1;
        }
        if (previous < 0) {
            if (code > nextFree_)
                return fail(GifImageError::BadCode);
            cursor.Put(static_cast<std::uint8_t>(code));
            previous = code;
            continue;
        }
        int length = 0;
        std::uint8_t first = 0;
        const bool fill = !cursor.Exhausted();
        if (code < nextFree_) {
            if (!StringOf(code, fill, length, first))
                return fail(GifImageError::BrokenChain);
            if (fill)
                put(length);
        } else {
            // The code being defined right now: the previous string and its
            // own first character.
            if (!StringOf(previous, fill, length, first))
                return fail(GifImageError::BrokenChain);
            if (fill) {
                put(length);
                cursor.Put(first);
            }
        }
        AddEntry(first, previous);
        previous = code;
    }
}

}  // namespace vantrel
