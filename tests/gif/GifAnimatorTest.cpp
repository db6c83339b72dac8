// Composition onto the backing picture, placement and scaling in the banner's
// 162 x 60 window, and vantrelctl gif-frames.
#include "GifFixtures.h"
#include "HostileFiles.h"
#include "content/GifAnimator.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace giffix;
using vantrel::GifAnimator;

namespace {

// Opaque ARGB values, compared directly with what QImage::pixel returns from the backing picture
// or view.
constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000,
               kWhite = 0xFFFFFFFF;
// Index 0 black, 1 red, 2 green, 3 blue, 4 white; index 5 repeats red so the transparency test can
// show that the key is a colour, not an index.
const std::vector<Rgb> kTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                 {255, 255, 255}, {255, 0, 0}, {9, 9, 9}, {9, 9, 9}};

bool LoadInto(GifAnimator& a, const Bytes& b) { return a.Load({b.data(), b.size()}); }

// A solid w x h image of one index.
Builder& Solid(Builder& b, int left, int top, int w, int h, int index)
{
    // With minimum code size 3, codes 8 and 9 are the clear and end codes, which the hand-written
    // code lists in later tests rely on.
    return b.Descriptor(left, top, w, h).Codes(3, LzwEncode(std::vector<std::uint8_t>(w * h, index), 3, true));
}

// The bounding box of the pixels of `colour`.
QRect BoxOf(const QImage& img, QRgb colour)
{
    // Starts as a null rectangle, and each matching pixel grows it by union, so a colour that
    // never appears gives a null QRect rather than a zero-size box at the origin.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// A picture that fits the window is not scaled, so Scale() reports 0 and the backing picture is
// the window itself, with the logical screen centred: (162 - 100) / 2 = 31 across and (60 - 40) /
// 2 = 10 down.
TEST(GifAnimator, SmallPictureCentredOverBackground)
{
    // 100 x 40 screen, background index 2 (green); a 10 x 4 red image at (3, 2).
    Builder b;
    b.Header(100, 40, 8, 2).Colours(kTable);
    Solid(b, 3, 2, 10, 4, 1).Trailer();
    GifAnimator a;
    ASSERT_TRUE(LoadInto(a, b.bytes));
    EXPECT_EQ(a.Backing().size(), QSize(162, 60));
    EXPECT_EQ(a.Scale(), 0.0f);
    const QImage view = a.View();
    EXPECT_EQ(view.size(), QSize(162, 60));
    EXPECT_EQ(BoxOf(view, kRed), QRect(31 + 3, 10 + 2, 10, 4));
    EXPECT_EQ(view.pixel(0, 0), kGreen) << "the whole backing picture takes the background colour";
    EXPECT_EQ(view.pixel(161, 59), kGreen);
    EXPECT_EQ(a.NextFrameInterval(), 0) << "no graphic control: no timer";
}

// A 324 x 120 picture halves exactly into 162 x 60. A 324 x 60 picture also needs 0.5 to fit its
// width, so its backing picture takes the window's shape at that scale (324 x 120) and centres the
// image at (120 - 60) / 2 = 30.
TEST(GifAnimator, LargePicturesShrinkToTheWindow)
{
    struct Case {
        int w, h;
        QSize backing;
        int imageTop;  // of the image in the backing picture
    } cases[] = {
        {324, 120, {324, 120}, 0},
        {324, 60, {324, 120}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Left half red, right half blue, in 2 x 2 blocks so halving is exact.
        std::vector<std::uint8_t> px;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                px.push_back(x < c.w / 2 ? 1 : 3);
        Builder b;
        b.Header(c.w, c.h, 8, 4).Colours(kTable).Descriptor(0, 0, c.w, c.h).Codes(3, LzwEncode(px, 3, true)).Trailer();
        GifAnimator a;
        ASSERT_TRUE(LoadInto(a, b.bytes));
        EXPECT_EQ(a.Backing().size(), c.backing);
        EXPECT_FLOAT_EQ(a.Scale(), 0.5f);
        EXPECT_EQ(BoxOf(a.Backing(), kRed), QRect(0, c.imageTop, c.w / 2, c.h));
        const QImage view = a.View();
        ASSERT_EQ(view.size(), QSize(162, 60));
        // The view is the backing picture scaled by 0.5, so every coordinate and size is halved:
        // top 30 becomes 15 and height 60 becomes 30.
        EXPECT_EQ(BoxOf(view, kRed), QRect(0, c.imageTop / 2, 81, c.h / 2));
        EXPECT_EQ(BoxOf(view, kBlue), QRect(81, c.imageTop / 2, 81, c.h / 2));
    }
    float scale = 0;
    // The height decides here: 60 / 120 gives 0.5, and the window's 162 / 0.5 = 324 widens the
    // backing picture beyond the picture's own 100.
    EXPECT_EQ(GifAnimator::BackingSize({162, 60}, {100, 120}, &scale), QSize(324, 120));
    EXPECT_FLOAT_EQ(scale, 0.5f);
}

TEST(GifAnimator, BackgroundIndexZeroIsBlack)
{
    // Background index 0 must give black even though table entry 0 is (200, 100, 50); index 4
    // takes its table colour, white.
    for (int bg : {0, 4}) {
        Builder b;
        b.Header(10, 10, 8, bg).Colours({{200, 100, 50}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}});
        Solid(b, 0, 0, 1, 1, 1).Trailer();
        GifAnimator a;
        ASSERT_TRUE(LoadInto(a, b.bytes));
        // (100, 30) lies outside the 10 x 10 logical screen, so only the background fill can reach
        // it.
        EXPECT_EQ(a.Backing().pixel(100, 30), bg == 0 ? kBlack : kWhite);
    }
}

// The second frame sits at x 20..29, so (5, 5) belongs only to the first. Only disposal 1 keeps it
// red; 0, 2 and 3 all leave the background white there.
TEST(GifAnimator, DisposalOneKeepsEarlierFramesOthersClear)
{
    for (int disposal : {0, 1, 2, 3}) {
        SCOPED_TRACE("disposal " + std::to_string(disposal));
        Builder b;
        b.Header(162, 60, 8, 4).Colours(kTable);
        b.Gce(disposal, 5);
        Solid(b, 0, 0, 10, 10, 1);
        b.Gce(disposal, 5);
        Solid(b, 20, 0, 10, 10, 3).Trailer();
        GifAnimator a;
        ASSERT_TRUE(LoadInto(a, b.bytes));
        a.ShowNextFrame();
        EXPECT_EQ(a.Backing().pixel(25, 5), kBlue);
        EXPECT_EQ(a.Backing().pixel(5, 5), disposal == 1 ? kRed : kWhite);
    }
}

TEST(GifAnimator, TransparencyIsAColourKey)
{
    // Index 1 is transparent; index 5 has the same colour (red) and is left
    // out too; index 2 is drawn.
    Builder b;
    b.Header(162, 60, 8, 4).Colours(kTable);
    b.Gce(1, 5);
    Solid(b, 0, 0, 4, 1, 3);
    b.Gce(1, 5, 1);
    // Codes 8 (clear), 1, 5, 2, 1 and 9 (end) give the pixels 1, 5, 2, 1. Indices 1 and 5 are both
    // red, so both are skipped and the blue of the first frame shows through.
    b.Descriptor(0, 0, 4, 1).Codes(3, {8, 1, 5, 2, 1, 9}).Trailer();
    GifAnimator a;
    ASSERT_TRUE(LoadInto(a, b.bytes));
    a.ShowNextFrame();
    const QImage& img = a.Backing();
    EXPECT_EQ(img.pixel(0, 0), kBlue);
    EXPECT_EQ(img.pixel(1, 0), kBlue);
    EXPECT_EQ(img.pixel(2, 0), kGreen);
    EXPECT_EQ(img.pixel(3, 0), kBlue);
}

// Each case first loads a picture whose background index 1 fills the backing with red. Size
// failures leave that backing in place, but a bad signature or a cut table replaces it with a new
// black one. Either way the timer stops.
TEST(GifAnimator, FailuresKeepOrReplaceTheBacking)
{
    Builder good;
    good.Header(162, 60, 8, 1).Colours(kTable);
    Solid(good, 0, 0, 1, 1, 2).Trailer();
    struct Case {
        const char* name;
        Bytes bytes;
        bool keepsOld;
    } cases[] = {
        {"empty stream", {}, true},
        {"logical screen too large", Builder().Header(60000, 2, 0).Trailer().bytes, true},
        // 1 x 4096 in 162 x 60 would need an 11059 x 4096 backing picture
        {"backing picture too large", Builder().Header(1, 4096, 0).Trailer().bytes, true},
        {"not a GIF", Bytes{'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, false},
        {"global table cut short", Bytes(good.bytes.begin(), good.bytes.begin() + 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifAnimator a;
        ASSERT_TRUE(LoadInto(a, good.bytes));
        EXPECT_EQ(a.Backing().pixel(50, 50), kRed);
        EXPECT_FALSE(LoadInto(a, c.bytes));
        EXPECT_EQ(a.NextFrameInterval(), 0);
        EXPECT_EQ(a.Backing().pixel(50, 50), c.keepsOld ? kRed : kBlack);
        if (!c.keepsOld) {
            EXPECT_FALSE(a.Composed()) << "a new backing picture with no frame in it";
        }
    }
}

TEST(GifAnimator, LoopsForEverAndABadFrameDrawsNothing)
{
    // Frame 2 holds a bad code: it shows only the background, the animation
    // goes on with the delay in force, and the next scan starts where the
    // decoder stopped (here on the image data's terminator).
    Builder b;
    b.Header(162, 60, 8, 4).Colours(kTable);
    // An application extension placed before the first frame; the loop test below still expects
    // endless wrapping.
    b.Raw({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 1, 0, 0});
    b.Gce(0, 7);
    Solid(b, 0, 0, 5, 5, 1);
    // Delay 0 keeps the previous delay of 7 in force, which is why the second interval is also 70.
    // The intervals are the delays multiplied by 10.
    b.Gce(0, 0);
    b.Descriptor(0, 0, 5, 5).Codes(3, {8, 15});
    b.Gce(0, 9);
    Solid(b, 0, 0, 5, 5, 3).Trailer();
    GifAnimator a;
    ASSERT_TRUE(LoadInto(a, b.bytes));
    const QRgb expected[] = {kRed, kWhite, kBlue};
    const int intervals[] = {70, 70, 90};
    // Thirty steps make ten passes over the three frames, checking that each wrap repeats the same
    // pixels and intervals.
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(a.Backing().pixel(2, 2), expected[i % 3]);
        EXPECT_EQ(a.NextFrameInterval(), intervals[i % 3]);
        a.ShowNextFrame();
    }
}

TEST(GifFramesCommand, WritesWhatTheBannerShows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Logical screen 324 x 120 with background index 0. The frames fill it with indices 1, 2 and
    // 3, which are red, blue and green in this table.
    Picture p{324, 120, 0, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}}, {}, false};
    for (int i = 0; i < 3; ++i) {
        Frame f;
        f.width = 324;
        f.height = 120;
        f.pixels.assign(324 * 120, static_cast<std::uint8_t>(i + 1));
        f.gce = true;
        f.delay = 10 * (i + 1);
        p.frames.push_back(f);
    }
    const Bytes gif = EncodeWithGiflib(p);
    QFile file(dir.filePath("banner.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size()));
    file.close();

    // Runs the command with the input file and an output directory name, then any extra options,
    // and returns its exit code. A timeout only fails the expectation.
    auto run = [&](const QStringList& extra, const QString& out) {
        QProcess ctl;
        ctl.start(QStringLiteral(VANTREL_BINARY_DIR "/bin/vantrelctl"),
                  QStringList{"gif-frames", file.fileName(), dir.filePath(out)} + extra);
        EXPECT_TRUE(ctl.waitForFinished(30000));
        return ctl.exitCode();
    };
    ASSERT_EQ(run({}, "loop"), 0);
    const QStringList loop = QDir(dir.filePath("loop")).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(loop, (QStringList{"frame-0001.png", "frame-0002.png", "frame-0003.png"}));
    const QRgb colours[] = {kRed, kBlue, kGreen};
    for (int i = 0; i < 3; ++i) {
        const QImage img(dir.filePath("loop/" + loop[i]));
        // Without options, each frame is written at the 162 x 60 view size. (80, 30) is near the
        // middle, so it shows that frame's colour.
        EXPECT_EQ(img.size(), QSize(162, 60));
        EXPECT_EQ(img.pixel(80, 30), colours[i]);
    }

    // A 200 x 100 window gives scale min(200 / 324, 100 / 120), set by the width. The backing
    // picture therefore keeps the 2:1 window shape at 324 wide, 324 x 162, with the 120-row image
    // centred from row 21. That puts (10, 100) inside the image.
    ASSERT_EQ(run({"--frames", "5", "--backing", "--size", "200x100"}, "backing"), 0);
    const QStringList five = QDir(dir.filePath("backing")).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(five.size(), 5);
    const QImage fifth(dir.filePath("backing/" + five[4]));
    EXPECT_EQ(fifth.size(), QSize(324, 162));
    EXPECT_EQ(fifth.pixel(10, 100), kBlue) << "frame 5 is frame 2 of the second loop";

    // A size with a zero dimension must make the command fail before it writes anything useful.
    EXPECT_NE(run({"--size", "0x5"}, "bad"), 0);
    QFile junk(dir.filePath("junk.gif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("GIF");
    junk.close();
    // A three-byte file is too short for a header. The exit code must be exactly 1, not merely
    // nonzero.
    QProcess ctl;
    ctl.start(QStringLiteral(VANTREL_BINARY_DIR "/bin/vantrelctl"),
              {"gif-frames", junk.fileName(), dir.filePath("junk")});
    ASSERT_TRUE(ctl.waitForFinished(30000));
    EXPECT_EQ(ctl.exitCode(), 1);
}

namespace {

// code stays -1 when the process timed out or did not exit normally, so the test cannot mistake a
// crash for a refusal.
struct CtlResult {
    bool finished = false;
    int code = -1;
    QString err;
};

CtlResult GifFrames(const QString& file, const QString& out)
{
    QProcess ctl;
    ctl.start(QStringLiteral(VANTREL_BINARY_DIR "/bin/vantrelctl"), {"gif-frames", file, out});
    CtlResult r;
    r.finished = ctl.waitForFinished(30000);
    // A process still running at the timeout is killed and then waited for, so it does not outlive
    // the temporary directory.
    if (!r.finished) {
        ctl.kill();
        ctl.waitForFinished();
        return r;
    }
    r.code = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    r.err = QString::fromUtf8(ctl.readAllStandardError());
    return r;
}

TEST(GifFramesCommand, RefusesWhatTheBannerWouldAndNamesABrokenFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo.gif");
    const QString huge = dir.filePath("huge.gif");
    ASSERT_TRUE(vantrel::test::MakeFifo(fifo));
    // 1536 << 20 bytes is 1.5 GiB, above the 1048576-byte limit named in the expected message.
    ASSERT_TRUE(vantrel::test::MakeSparse(huge, 1536LL << 20));  // 1.5 GiB, no room on disk
    struct Case {
        const char* what;
        QString file;
        const char* says;
    };
    const Case cases[] = {
        {"/dev/zero", QStringLiteral("/dev/zero"), "character device"},
        {"named pipe", fifo, "named pipe"},
        {"sparse 1.5 GiB", huge, "more than the 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CtlResult r = GifFrames(c.file, dir.filePath("out"));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, 1);
        // The message must name both the offending path and the reason, so a user can tell which
        // input was refused.
        EXPECT_TRUE(r.err.contains(c.file) && r.err.contains(c.says)) << r.err.toStdString();
    }

    // Frame 2 holds a bad code: the banner would keep the last picture, the
    // preview says which frame is broken instead of writing it black.
    Builder b;
    b.Header(162, 60, 8, 4).Colours(kTable);
    b.Gce(0, 7);
    Solid(b, 0, 0, 5, 5, 1);
    b.Gce(0, 7);
    b.Descriptor(0, 0, 5, 5).Codes(3, {8, 15});
    b.Trailer();
    QFile broken(dir.filePath("broken.gif"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(reinterpret_cast<const char*>(b.bytes.data()), static_cast<qint64>(b.bytes.size()));
    broken.close();
    const CtlResult r = GifFrames(broken.fileName(), dir.filePath("broken"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("frame 2")) << r.err.toStdString();
    // The good first frame is written before the failure is reported, and the broken second frame
    // is never written as a black picture.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("broken/frame-0001.png")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("broken/frame-0002.png")));
}

}  // namespace
