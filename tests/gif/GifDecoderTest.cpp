// The decoder's pictures before composition, against giflib on well-formed
// files, and the scan and failure rules on files giflib would not write.
#include "GifFixtures.h"
#include "content/GifDecoder.h"

#include <gtest/gtest.h>

using namespace giffix;
using vantrel::GifDecoder;
using vantrel::GifImageError;
using vantrel::GifLoadStatus;

namespace {

std::span<const std::uint8_t> Span(const Bytes& b) { return {b.data(), b.size()}; }

std::vector<std::uint8_t> Indices(const QImage& image)
{
    std::vector<std::uint8_t> v;
    for (int y = 0; y < image.height(); ++y)
        v.insert(v.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    return v;
}

Rgb ColourOf(QRgb c) { return {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))}; }

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Each frame of `file` as ours decodes it compared with giflib's.
void ExpectSameAsGiflib(const Bytes& file)
{
    const Decoded reference = DecodeWithGiflib(file);
    ASSERT_TRUE(reference.ok);
    GifDecoder d;
    ASSERT_EQ(d.Load(Span(file)), GifLoadStatus::Ok);
    EXPECT_EQ(d.ScreenWidth(), reference.width);
    EXPECT_EQ(d.ScreenHeight(), reference.height);
    int lastDelay = 0;
    for (std::size_t i = 0; i < reference.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& want = reference.frames[i];
        const QImage got = d.NextImage();
        ASSERT_EQ(d.LastImageError(), GifImageError::None);
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(d.Descriptor().left, want.left);
        EXPECT_EQ(d.Descriptor().top, want.top);
        ASSERT_EQ(got.width(), want.width);
        ASSERT_EQ(got.height(), want.height);
        EXPECT_EQ(Indices(got), want.pixels);
        const auto& table = reference.tables[i];
        for (std::size_t c = 0; c < table.size(); ++c)
            EXPECT_TRUE(ColourOf(got.color(static_cast<int>(c))) == table[c]) << "colour " << c;
        for (int c = static_cast<int>(table.size()); c < 256; ++c)
            EXPECT_EQ(got.color(c) & 0xFFFFFF, 0u) << "colour beyond the table " << c;
        if (want.gce) {
            if (want.delay != 0)
                lastDelay = want.delay;
            EXPECT_EQ(d.Delay(), lastDelay);
            EXPECT_EQ(d.Disposal(), want.disposal);
            EXPECT_EQ(d.Transparent(), want.transparentIndex >= 0);
        }
    }
    // After the last image the trailer sends the scan back to the first.
    const QImage again = d.NextImage();
    EXPECT_TRUE(d.LastScanRestarted());
    EXPECT_EQ(Indices(again), reference.frames.front().pixels);
}

Frame MakeFrame(int left, int top, int w, int h, unsigned seed, int colours, int runs = 3)
{
    Frame f;
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    f.pixels = Noise(w * h, colours, seed, runs);
    return f;
}

}  // namespace

TEST(GifDecoderVersusGiflib, PlainInterlacedLocalAndGlobalTables)
{
    struct Case {
        const char* name;
        Picture picture;
    };
    std::vector<Case> cases;
    {
        Picture p{40, 30, 0, Palette(16, 1), {MakeFrame(0, 0, 40, 30, 1, 16)}, false};
        cases.push_back({"plain, global table", p});
    }
    {
        Picture p{64, 64, 3, Palette(256, 2), {MakeFrame(5, 7, 50, 41, 2, 256, 1)}, false};
        cases.push_back({"plain, 256 colours of noise (table fills, encoder clears)", p});
    }
    {
        Picture p{13, 37, 0, Palette(4, 3), {MakeFrame(0, 0, 13, 37, 3, 4)}, false};
        p.frames[0].interlaced = true;
        cases.push_back({"interlaced, 37 rows", p});
    }
    {
        Picture p{9, 9, 0, {}, {}, false};
        Frame f = MakeFrame(1, 2, 7, 5, 4, 8);
        f.localTable = Palette(8, 9);
        p.frames.push_back(f);
        cases.push_back({"local table only", p});
    }
    {
        Picture p{30, 20, 1, Palette(2, 5), {}, false};
        const int delays[] = {10, 0, 25, 7};
        for (int i = 0; i < 4; ++i) {
            Frame f = MakeFrame(i * 3, i, 20 - i, 12 + i, 10 + i, i == 2 ? 32 : 2);
            if (i == 2)
                f.localTable = Palette(32, 7);
            f.interlaced = i == 3;
            f.gce = true;
            f.delay = delays[i];
            f.disposal = i % 3;
            f.transparentIndex = i == 1 ? 1 : -1;
            p.frames.push_back(f);
        }
        p.netscapeLoop = true;
        cases.push_back({"four frames: delays, disposals, local table, loop extension", p});
    }
    {
        // About 40 KiB of codes of every size from 9 to 12 bits.
        Picture p{200, 150, 0, Palette(256, 10), {MakeFrame(0, 0, 200, 150, 11, 256, 1)}, false};
        cases.push_back({"256 colours of noise, 200 x 150", p});
    }
    {
        // One colour with a stripe every 97 rows: LZW strings grow to hundreds
        // of pixels, most of them the code being defined right now.
        Frame f = MakeFrame(0, 0, 300, 200, 6, 4);
        for (std::size_t i = 0; i < f.pixels.size(); ++i)
            f.pixels[i] = i / 300 % 97 == 0 ? 1 : 2;
        Picture p{300, 200, 0, Palette(4, 6), {f}, false};
        cases.push_back({"flat picture, long strings", p});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsGiflib(EncodeWithGiflib(c.picture));
    }
}

TEST(GifDecoderVersusGiflib, InterlacedShortImagesSkipEmptyPasses)
{
    // Heights below 5 have no rows in pass 2 (and below 3 none in pass 3).
    for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        Picture p{5, height, 0, Palette(64, 4), {}, false};
        Frame f;
        f.width = 5;
        f.height = height;
        f.interlaced = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 5; ++x)
                f.pixels.push_back(static_cast<std::uint8_t>(y * 5 + x));
        p.frames.push_back(f);
        ExpectSameAsGiflib(EncodeWithGiflib(p));
    }
}

TEST(GifDecoderVersusGiflib, CodeStreamFillingTheTableWithoutClearCode)
{
    // 256 colours of noise fill the 4096-entry table early; afterwards 12-bit
    // codes go on with no new entries and no clear code.
    const int w = 120, h = 100;
    const auto pixels = Noise(w * h, 256, 77, 2);
    const auto codes = LzwEncode(pixels, 8, false);
    const auto sizes = CodeSizes(codes, 8);
    ASSERT_EQ(sizes.back(), 12);
    ASSERT_EQ(std::count(codes.begin(), codes.end(), 256), 1) << "only the leading clear code";
    Builder b;
    b.Header(w, h, 256).Colours(Palette(256, 8)).Descriptor(0, 0, w, h).Codes(8, codes).Trailer();
    ExpectSameAsGiflib(b.bytes);

    // The same stream with minimum code size 2 for a 4-colour picture.
    const auto small = Noise(w * h, 4, 78, 1);
    Builder b2;
    b2.Header(w, h, 4).Colours(Palette(4, 9)).Descriptor(0, 0, w, h).Codes(2, LzwEncode(small, 2, false)).Trailer();
    ExpectSameAsGiflib(b2.bytes);
}

TEST(GifDecoderLoad, HeaderFailures)
{
    Builder ok;
    ok.Header(10, 10, 4).Colours(Palette(4, 1)).Trailer();
    struct Case {
        const char* name;
        Bytes bytes;
        GifLoadStatus status;
    } cases[] = {
        {"empty", {}, GifLoadStatus::ShortHeader},
        {"12 bytes", Bytes(ok.bytes.begin(), ok.bytes.begin() + 12), GifLoadStatus::ShortHeader},
        {"not a GIF", Builder().Header(10, 10, 0, 0, "GIF88a").Trailer().bytes, GifLoadStatus::BadSignature},
        {"PNG bytes", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H'}, GifLoadStatus::BadSignature},
        {"global table cut short", Bytes(ok.bytes.begin(), ok.bytes.begin() + 13 + 11), GifLoadStatus::ShortColourTable},
        {"screen 4097 wide", Builder().Header(4097, 10, 0).Trailer().bytes, GifLoadStatus::ScreenTooLarge},
        {"screen 65535 high", Builder().Header(1, 65535, 0).Trailer().bytes, GifLoadStatus::ScreenTooLarge},
        {"screen 4096 square", Builder().Header(4096, 4096, 0).Trailer().bytes, GifLoadStatus::Ok},
        {"GIF87a", Builder().Header(10, 10, 0, 0, "GIF87a").Trailer().bytes, GifLoadStatus::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifDecoder d;
        EXPECT_EQ(d.Load(Span(c.bytes)), c.status);
        if (c.status == GifLoadStatus::ShortColourTable) {
            EXPECT_EQ(d.DataSize(), 0u);
            EXPECT_EQ(d.GlobalColourCount(), 0);
        }
    }
}

TEST(GifDecoderScan, ExtensionsDelaysAndWraps)
{
    // Frame pixels: one 1 x 1 image whose single pixel is its index.
    auto image = [](Builder& b, int index) -> Builder& {
        return b.Descriptor(0, 0, 1, 1).Codes(2, {4, index, 5});
    };
    Builder b;
    b.Header(1, 1, 4).Colours(Palette(4, 1));
    b.Raw({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 2, 0, 0});
    b.Raw({0x21, 0xFE, 3, 'a', 'b', 'c', 0});  // comment, one sub-block
    b.Gce(2, 30);
    image(b, 1);
    b.Gce(1, 0, 3);  // delay 0 leaves 30 in force
    image(b, 2);
    b.Raw({0x21, 0x01, 2, 9, 9, 0});  // unknown label: first sub-block skipped
    image(b, 3);
    b.Trailer();

    GifDecoder d;
    ASSERT_EQ(d.Load(Span(b.bytes)), GifLoadStatus::Ok);
    struct Step {
        int pixel, delay, disposal;
        bool transparent, restarted;
    } steps[] = {
        {1, 30, 2, false, true}, {2, 30, 1, true, false}, {3, 30, 1, true, false},
        // the trailer wraps whatever loop count the application extension gives
        {1, 30, 2, false, true}, {2, 30, 1, true, false}, {3, 30, 1, true, false},
        {1, 30, 2, false, true},
    };
    for (const Step& s : steps) {
        const QImage img = d.NextImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.pixelIndex(0, 0), s.pixel);
        EXPECT_EQ(d.Delay(), s.delay);
        EXPECT_EQ(d.Disposal(), s.disposal);
        EXPECT_EQ(d.Transparent(), s.transparent);
        EXPECT_EQ(d.LastScanRestarted(), s.restarted);
    }
}

TEST(GifDecoderScan, DamagedStructure)
{
    auto image = [](Builder& b, int index) -> Builder& {
        return b.Descriptor(0, 0, 1, 1).Codes(2, {4, index, 5});
    };
    {
        SCOPED_TRACE("no trailer: none at the end, then the first image again");
        Builder b;
        b.Header(1, 1, 4).Colours(Palette(4, 1));
        image(b, 1);
        image(b, 2);
        GifDecoder d;
        ASSERT_EQ(d.Load(Span(b.bytes)), GifLoadStatus::Ok);
        EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 1);
        EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 2);
        EXPECT_TRUE(d.NextImage().isNull());
        EXPECT_EQ(d.LastImageError(), GifImageError::NoImage);
        EXPECT_EQ(d.Position(), 0u);
        EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 1);
    }
    {
        SCOPED_TRACE("a comment of two sub-blocks leaves the scan on a data byte, which wraps");
        Builder b;
        b.Header(1, 1, 4).Colours(Palette(4, 1));
        image(b, 1);
        b.Raw({0x21, 0xFE, 1, 'a', 1, 'b', 0});
        image(b, 2);
        b.Trailer();
        GifDecoder d;
        ASSERT_EQ(d.Load(Span(b.bytes)), GifLoadStatus::Ok);
        EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 1);
        EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 1);
        EXPECT_TRUE(d.LastScanRestarted());
    }
    {
        SCOPED_TRACE("no image at all: the second wrap gives none");
        Builder b;
        b.Header(1, 1, 0).Raw({0x21, 0xF9, 0}).Trailer();
        GifDecoder d;
        ASSERT_EQ(d.Load(Span(b.bytes)), GifLoadStatus::Ok);
        EXPECT_TRUE(d.NextImage().isNull());
        EXPECT_EQ(d.LastImageError(), GifImageError::NoImage);
    }
}

TEST(GifDecoderImage, BadCodesAndLimits)
{
    struct Case {
        const char* name;
        Builder file;
        GifImageError error;
    };
    auto frame = [](int w, int h, int minimum, const std::vector<int>& codes) {
        Builder b;
        b.Header(4, 4, 4).Colours(Palette(4, 1)).Descriptor(0, 0, w, h).Codes(minimum, codes);
        return b.Trailer();
    };
    std::vector<Case> cases = {
        // after a clear code the next code may be at most the next free code (6)
        {"code above next free after clear", frame(2, 2, 2, {4, 7, 5}), GifImageError::BadCode},
        {"code above next free at the start", frame(2, 2, 2, {7, 5}), GifImageError::BadCode},
        // code 6 becomes the previous code unset; entry 6 = (x, 6) points to itself
        {"prefix chain that does not decrease", frame(2, 2, 2, {4, 6, 1, 6, 5}), GifImageError::BrokenChain},
        // codes after the last pixel are still checked up to the end code
        {"broken chain once the picture is full", frame(1, 1, 2, {4, 6, 1, 6, 5}), GifImageError::BrokenChain},
        {"code above next free once the picture is full", frame(1, 1, 2, {4, 1, 2, 4, 7, 5}), GifImageError::BadCode},
        {"minimum code size 12", frame(2, 2, 12, {}), GifImageError::BadCodeSize},
        {"image 4097 wide", frame(4097, 1, 2, {4, 0, 5}), GifImageError::TooLarge},
        {"image 65535 x 65535", frame(65535, 65535, 2, {4, 0, 5}), GifImageError::TooLarge},
    };
    Builder cut = frame(4, 4, 2, LzwEncode(Noise(16, 4, 1), 2, true));
    cut.bytes.resize(cut.bytes.size() - 4);
    cases.push_back({"data cut short inside the codes", cut, GifImageError::Truncated});
    Builder local;
    local.Header(4, 4, 0).Descriptor(0, 0, 1, 1, 0x87).Colours(Palette(10, 1));
    cases.push_back({"local table cut short", local, GifImageError::Truncated});
    Builder descriptor;
    descriptor.Header(4, 4, 0).Raw({0x2C, 0, 0, 0});
    cases.push_back({"descriptor cut short", descriptor, GifImageError::Truncated});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifDecoder d;
        ASSERT_EQ(d.Load(Span(c.file.bytes)), GifLoadStatus::Ok);
        EXPECT_TRUE(d.NextImage().isNull());
        EXPECT_EQ(d.LastImageError(), c.error);
    }
}

TEST(GifDecoderImage, PartRulesThatDifferFromOtherDecoders)
{
    // Code at or above the next free code: the previous string and its first
    // character again, even when it lies beyond the code being defined.
    Builder b;
    b.Header(4, 1, 4).Colours(Palette(4, 1)).Descriptor(0, 0, 4, 1).Codes(2, {4, 2, 7, 5}).Trailer();
    GifDecoder d;
    ASSERT_EQ(d.Load(Span(b.bytes)), GifLoadStatus::Ok);
    QImage img = d.NextImage();
    ASSERT_EQ(d.LastImageError(), GifImageError::None);
    EXPECT_EQ(Indices(img), (std::vector<std::uint8_t>{2, 2, 2, 0}));

    // A zero-length sub-block ends the image data as the end code would, and
    // pixels beyond the image are dropped.
    Builder over;
    over.Header(2, 1, 4).Colours(Palette(4, 1)).Descriptor(0, 0, 2, 1).Codes(2, {4, 1, 2, 3, 1, 2, 3});
    over.Descriptor(0, 0, 1, 1).Codes(2, {4, 3, 5}).Trailer();
    ASSERT_EQ(d.Load(Span(over.bytes)), GifLoadStatus::Ok);
    EXPECT_EQ(Indices(d.NextImage()), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 3) << "the scan goes on after the terminator";

    // The byte after the one that completes the end code is taken to be the
    // terminator, whatever it holds: here a trailer inside the sub-block.
    // 0x4C 0x01 hold the 3-bit codes 4, 1, 5.
    Builder rest;
    rest.Header(1, 1, 4).Colours(Palette(4, 1)).Descriptor(0, 0, 1, 1).Raw({2, 3, 0x4C, 0x01, 0x3B, 0});
    rest.Descriptor(0, 0, 1, 1).Codes(2, {4, 2, 5}).Trailer();
    ASSERT_EQ(d.Load(Span(rest.bytes)), GifLoadStatus::Ok);
    EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 1);
    EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 2);
    EXPECT_FALSE(d.LastScanRestarted());
}

TEST(GifDecoderImage, LongStreamIntoASmallPicture)
{
    // The codes of a 100 x 100 picture in a 2 x 2 image: the first four pixels,
    // and the scan goes on after the image's terminator.
    const auto pixels = Noise(100 * 100, 4, 41, 2);
    Builder b;
    b.Header(2, 2, 4).Colours(Palette(4, 1)).Descriptor(0, 0, 2, 2).Codes(2, LzwEncode(pixels, 2, true));
    b.Descriptor(0, 0, 1, 1).Codes(2, {4, 3, 5}).Trailer();
    GifDecoder d;
    ASSERT_EQ(d.Load(Span(b.bytes)), GifLoadStatus::Ok);
    EXPECT_EQ(Indices(d.NextImage()), std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4));
    ASSERT_EQ(d.LastImageError(), GifImageError::None);
    EXPECT_EQ(d.NextImage().pixelIndex(0, 0), 3);
}

TEST(GifDecoderImage, AFrameDecodesTheSameAfterAnother)
{
    // Minimum code size 3: code 12 is taken while the next free code is 11,
    // so the next code (11) stands for the string of 12, which this image
    // never defined: it reads as an empty entry (0 then 0). The flat frame
    // before it did define a 12.
    Builder flat;
    flat.Descriptor(0, 0, 4, 4).Codes(3, LzwEncode(std::vector<std::uint8_t>(16, 3), 3, true));
    Builder odd;
    odd.Descriptor(0, 0, 6, 1).Codes(3, {8, 2, 12, 11, 9});
    const std::vector<std::uint8_t> want{2, 2, 2, 0, 0, 0};

    Builder alone;
    alone.Header(6, 4, 4).Colours(Palette(4, 1)).Raw(odd.bytes).Trailer();
    Builder after;
    after.Header(6, 4, 4).Colours(Palette(4, 1)).Raw(flat.bytes).Raw(odd.bytes).Trailer();
    GifDecoder d;
    ASSERT_EQ(d.Load(Span(alone.bytes)), GifLoadStatus::Ok);
    EXPECT_EQ(Indices(d.NextImage()), want);
    ASSERT_EQ(d.Load(Span(after.bytes)), GifLoadStatus::Ok);
    EXPECT_EQ(Indices(d.NextImage()), std::vector<std::uint8_t>(16, 3));
    EXPECT_EQ(Indices(d.NextImage()), want);
}

TEST(GifDecoderImage, TransparencyOutlivesALoad)
{
    Builder with;
    with.Header(1, 1, 4).Colours({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    with.Gce(0, 0, 2).Descriptor(0, 0, 1, 1).Codes(2, {4, 0, 5}).Trailer();
    Builder without;
    without.Header(1, 1, 4).Colours(Palette(4, 3)).Descriptor(0, 0, 1, 1).Codes(2, {4, 0, 5}).Trailer();
    GifDecoder d;
    ASSERT_EQ(d.Load(Span(with.bytes)), GifLoadStatus::Ok);
    d.NextImage();
    EXPECT_TRUE(d.Transparent());
    EXPECT_EQ(d.TransparentColour() & 0xFFFFFF, 0x070809u);
    ASSERT_EQ(d.Load(Span(without.bytes)), GifLoadStatus::Ok);
    EXPECT_EQ(d.Delay(), 0);
    d.NextImage();
    EXPECT_TRUE(d.Transparent());
    EXPECT_EQ(d.TransparentIndex(), 2);
    // the colour is taken anew from the table of each image decoded with the flag set
    const Rgb c = Palette(4, 3)[2];
    EXPECT_EQ(d.TransparentColour(), qRgb(c.r, c.g, c.b));
}

TEST(GifDecoderImage, EveryTruncationFailsCleanly)
{
    Picture p{20, 10, 0, Palette(8, 2), {}, false};
    for (int i = 0; i < 2; ++i) {
        Frame f = MakeFrame(0, 0, 20, 10, 30 + i, 8);
        f.gce = true;
        f.delay = 5;
        f.interlaced = i == 1;
        p.frames.push_back(f);
    }
    const Bytes full = EncodeWithGiflib(p);
    const Decoded reference = DecodeWithGiflib(full);
    ASSERT_TRUE(reference.ok);
    for (std::size_t n = 13; n < full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        GifDecoder d;
        if (d.Load(Span(cut)) != GifLoadStatus::Ok)
            continue;
        for (int frame = 0; frame < 4; ++frame) {
            const QImage img = d.NextImage();
            ASSERT_LE(d.Position(), cut.size() + 1) << "cut at " << n;
            // Either a whole frame or a clear failure, never a partial picture.
            if (!img.isNull()) {
                EXPECT_EQ(Indices(img), reference.frames[frame % 2].pixels) << "cut at " << n;
            } else {
                EXPECT_TRUE(d.LastImageError() == GifImageError::Truncated ||
                            d.LastImageError() == GifImageError::NoImage)
                    << "cut at " << n;
                break;
            }
        }
    }
}
