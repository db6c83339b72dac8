// The banner window and its picture child: loading, the frame timer, the
// window's outline, the pointing hand and the click-through address.
#include "GifFixtures.h"
#include "HostileFiles.h"
#include "QtPrinters.h"
#include "content/BannerLimits.h"
#include "content/CBannerWnd.h"
#include "content/CGifWnd.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace giffix;
using vantrel::CBannerWnd;
using vantrel::CGifWnd;

namespace {

// Records each address handed to OpenUrl so a test can check what a click would open;
// OpenLocalFile refuses and records nothing.
struct RecordingShell : vantrel::IShellService {
    QStringList opened;
    bool OpenUrl(const QString& url) override
    {
        opened << url;
        return true;
    }
    bool OpenLocalFile(const QString&) override { return false; }
};

// Solid 162 x 60 frames of the given indices and delays (hundredths).
Bytes Animation(const std::vector<std::pair<int, int>>& frames)
{
    // Four-colour table with 0 black, 1 red, 2 green, 3 blue; each frame gets a control block with
    // its delay, then covers the whole 162 x 60 area with one colour index, LZW-coded at code size
    // 2.
    Builder b;
    b.Header(162, 60, 4).Colours({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    for (auto [index, delay] : frames) {
        b.Gce(0, delay);
        b.Descriptor(0, 0, 162, 60).Codes(2, LzwEncode(std::vector<std::uint8_t>(162 * 60, index), 2, true));
    }
    return b.Trailer().bytes;
}

// Copies the bytes into an open read-only buffer, handed over as a unique_ptr so Load can take
// ownership and delete it.
std::unique_ptr<QBuffer> Stream(const Bytes& b)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

class BannerTest : public ::testing::Test {
protected:
    // Makes one QApplication per process only if none exists; argc and argv are static because
    // QApplication requires them to stay valid for its whole lifetime.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_gif_banner";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    // Each test routes opened links into shell_ instead of a real browser, and TearDown unhooks it
    // before shell_ is destroyed.
    void SetUp() override { vantrel::SetShellService(&shell_); }
    void TearDown() override { vantrel::SetShellService(nullptr); }
    RecordingShell shell_;
};

// A press as the window system delivers it to the picture child.
void Press(QWidget* w, Qt::MouseButton button, QPoint at)
{
    // The release carries no held buttons, as after a real click; global positions come from
    // mapToGlobal so handlers that read either coordinate agree.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, {});
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, {}, {});
    QCoreApplication::sendEvent(w, &release);
}

// Reads the animator's current frame image, not the screen, so no window has to be shown.
QRgb ShownAt(CGifWnd& w, QPoint p) { return w.Animator().View().pixel(p); }

}  // namespace

TEST_F(BannerTest, LoadTakesTheStreamAndDelayZeroStartsNoTimer)
{
    CGifWnd w;
    w.resize(162, 60);
    // A valid two-frame animation with delays of 0, then two bytes that are no GIF; neither may
    // start the frame timer.
    for (const Bytes& bytes : {Animation({{1, 0}, {2, 0}}), Bytes{'n', 'o'}}) {
        auto stream = Stream(bytes);
        QPointer<QBuffer> watch(stream.get());
        w.Load(std::move(stream));
        EXPECT_TRUE(watch.isNull()) << "the stream is deleted in every case";
        EXPECT_FALSE(w.IsAnimating());
    }
    // Red is index 1, the first frame of the valid load, which the failed load must leave in
    // place.
    EXPECT_EQ(ShownAt(w, {5, 5}), qRgb(255, 0, 0)) << "a failed load keeps the old picture";
}

TEST_F(BannerTest, AnimationRunsOnItsDelaysAndLoops)
{
    CGifWnd w;
    w.resize(162, 60);
    ASSERT_TRUE(w.Load(Stream(Animation({{1, 2}, {2, 3}, {3, 0}}))));
    ASSERT_TRUE(w.IsAnimating());
    // The first frame's delay of 2 hundredths gives 20 ms.
    EXPECT_EQ(w.FrameInterval(), 20);
    // The third frame's delay 0 leaves 30 ms in force, so it loops for ever.
    std::vector<QRgb> seen;
    QElapsedTimer clock;
    clock.start();
    QRgb last = 0;
    // Pumps events in 5 ms slices and records each colour change at the centre; last starts at 0
    // so the first red counts. Seven changes cover two full cycles plus one, which proves the
    // loop.
    while (seen.size() < 7 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QRgb now = ShownAt(w, {80, 30});
        if (now != last)
            seen.push_back(last = now);
    }
    const std::vector<QRgb> cycle = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    ASSERT_EQ(seen.size(), 7u);
    // i % 3 maps seen[3] and seen[6] back to red, the start of the cycle.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], cycle[i % 3]) << i;
    EXPECT_TRUE(w.IsAnimating());

    // A new load stops the old animation at once.
    ASSERT_TRUE(w.Load(Stream(Animation({{2, 0}}))));
    EXPECT_FALSE(w.IsAnimating());
}

TEST_F(BannerTest, ClickOpensTheClickThroughOnlyForServerBanners)
{
    // The click address is built from this base; port 1 is never contacted, since only the shell's
    // recorded URL is checked.
    qputenv("VANTREL_CONTENT_URL", "http://127.0.0.1:1");
    QWidget bar;
    bar.resize(182, 80);
    auto* banner = new CBannerWnd(&bar);
    banner->SetOemNumber(7);
    ASSERT_TRUE(banner->Create(QRect(10, 10, 162, 60)));
    bar.show();
    CGifWnd* child = banner->ImageChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 162, 60));

    // Before SetBanner the picture comes from disk, so a click opens nothing.
    Press(child, Qt::LeftButton, QPoint(50, 30));
    EXPECT_TRUE(shell_.opened.isEmpty()) << "the disk banner is not clickable";

    banner->SetBanner(5, Stream(Animation({{1, 0}})));
    Press(child, Qt::RightButton, QPoint(50, 30));
    EXPECT_TRUE(shell_.opened.isEmpty());
    // Two left clicks at different points each open the same address: customer_id 0, the OEM
    // number 7 and banner number 5.
    Press(child, Qt::LeftButton, QPoint(50, 30));
    Press(child, Qt::LeftButton, QPoint(10, 50));
    EXPECT_EQ(shell_.opened,
              QStringList(2, "http://127.0.0.1:1/vantrel_click.asp?customer_id=0&oem=7&banner=5"));

    // A banner that is not a GIF still takes over its number.
    banner->SetBanner(9, Stream({}));
    EXPECT_EQ(banner->BannerNumber(), 9);
    EXPECT_TRUE(banner->ClickThroughUrl().endsWith("banner=9"));
    // Unset so later tests see no content base.
    qunsetenv("VANTREL_CONTENT_URL");
}

TEST_F(BannerTest, OutlineLeavesTheTopRightStripToTheParent)
{
    QWidget bar;
    bar.resize(182, 80);
    auto* banner = new CBannerWnd(&bar);
    ASSERT_TRUE(banner->Create(QRect(10, 10, 162, 60)));
    bar.show();
    // Points are in bar coordinates with the banner at (10, 10). Banner x 117..161 with y 0..5 is
    // left out: (127, 10) is banner (117, 0) and falls to the bar, while (171, 16) is banner (161,
    // 6) and hits it.
    struct Probe {
        QPoint at;  // in the top bar
        bool banner;
    } probes[] = {
        {{10, 10}, true},      {{10 + 116, 10}, true},  {{10 + 117, 10}, false},
        {{10 + 161, 15}, false}, {{10 + 161, 16}, true}, {{10 + 117, 16}, true},
        {{10 + 161, 69}, true},
    };
    for (const Probe& p : probes) {
        QWidget* hit = bar.childAt(p.at);
        // childAt returns the picture child over most of the banner, so either the banner or a
        // direct child counts as a hit.
        const bool onBanner = hit == banner || (hit && hit->parentWidget() == banner);
        EXPECT_EQ(onBanner, p.banner) << p.at.x() << "," << p.at.y();
    }
    // The built-in pointing hand over the banner and its picture, with its hot
    // spot at the fingertip.
    for (const QWidget* w : {static_cast<QWidget*>(banner), static_cast<QWidget*>(banner->ImageChild())}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->cursor().shape(), Qt::BitmapCursor);
        EXPECT_FALSE(w->cursor().pixmap().isNull());
        EXPECT_EQ(w->cursor().hotSpot(), QPoint(5, 0));
    }
}

TEST_F(BannerTest, ShowsVantrelGifFromTheCurrentDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The banner file is looked up in the current directory, so the test moves into a fresh one
    // and restores the old one at the end.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const Bytes gif = Animation({{3, 0}});
    {
        QFile f("vantrel.gif");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size()));
    }
    CBannerWnd withFile;
    ASSERT_TRUE(withFile.Create(QRect(0, 0, 162, 60)));
    // Blue is index 3; a picture read from disk keeps banner number 0.
    EXPECT_EQ(withFile.ImageChild()->Animator().View().pixel(80, 30), qRgb(0, 0, 255));
    EXPECT_EQ(withFile.BannerNumber(), 0);

    QFile::remove("vantrel.gif");
    CBannerWnd without;
    ASSERT_TRUE(without.Create(QRect(0, 0, 162, 60)));
    // With no file the animator has no backing image at all.
    EXPECT_TRUE(without.ImageChild()->Animator().Backing().isNull());

    // What is no banner file is refused at once, as if missing: a named pipe
    // (open() would wait for a writer), /dev/zero (never ends), a sparse file
    // above the bound (1.5 GiB that would be read whole).
    const QString path = dir.filePath("vantrel.gif");
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"named pipe", [&] { return vantrel::test::MakeFifo(path); }},
        {"/dev/zero", [&] { return vantrel::test::MakeSymlink("/dev/zero", path); }},
        {"1.5 GiB", [&] { return vantrel::test::MakeSparse(path, 1536LL << 20); }},
        {"just over 1 MiB", [&] {
             return vantrel::test::MakeSparse(path, vantrel::kMaxBannerBytes + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        ASSERT_TRUE(c.make());
        CBannerWnd hostile;
        bool created = false;
        // Create must return within 10 s, since a pipe or endless file read whole would hang it;
        // it still succeeds, only without a picture.
        ASSERT_TRUE(vantrel::test::FinishesWithin(std::chrono::seconds(10),
                                                  [&] { created = hostile.Create(QRect(0, 0, 162, 60)); }, {path}));
        EXPECT_TRUE(created);
        EXPECT_TRUE(hostile.ImageChild()->Animator().Backing().isNull());
    }
    QFile::remove(path);
    QDir::setCurrent(previous);
}
