// The five panels drawn offscreen and checked at the pixels their layout
// gives, plus their operations: minimising, commands, skin reloads.
#include "SkinTestSupport.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Shell.h"
#include "skin/CBottomWnd.h"
#include "skin/CConnStatsWnd.h"
#include "skin/CNetStatsWnd.h"
#include "skin/CSkinFolderDlg.h"
#include "skin/CTopWnd.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinMenu.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vantrel {
namespace {

using test::Builtin;

// Every pixel check compares exact RGB32 values against this colour, so a match means the graph
// line was drawn there unblended.
const QRgb kGreen = qRgb(0, 255, 0);  // "GraphLine" default

// Stands in for the shell service so link commands can be checked: each OpenUrl call is recorded
// instead of opened and reports success, while local files are accepted and not recorded.
class RecordingShell : public IShellService {
public:
    bool OpenUrl(const QString& url) override
    {
        urls.push_back(url);
        return true;
    }
    bool OpenLocalFile(const QString&) override { return true; }
    // Addresses in the order the panels asked for them.
    std::vector<QString> urls;
};

// Each test gets cleared panel settings, the built-in skin and a fresh 184 x 425 frame that owns
// every panel made with Make.
class PanelTest : public ::testing::Test {
protected:
    // Widgets need an application object, and one is made once for the whole suite.
    static void SetUpTestSuite() { test::EnsureApplication(); }
    void SetUp() override
    {
        // The skin tests write bitmaps and skin.ini into this folder, so a folder that could not
        // be created must stop the test here.
        ASSERT_TRUE(m_skinDir.isValid());
        auto& s = SettingsStore::Instance();
        // Panels read these values when they are created, and earlier tests store them again when
        // their panels are destroyed. Resetting them here lets every panel start with no skin
        // folder and not minimised.
        s.Set(settings::SkinFolder, QString());
        s.Set(settings::MinNetStats, 0);
        s.Set(settings::MinConnStats, 0);
        s.Set(settings::MinWebStats, 0);
        // The program folder holds no skin: the built-in one shows.
        qputenv("VANTREL_PROGRAM_FOLDER", m_programDir.path().toUtf8());
        // Drops the folder resolved by an earlier test, so the next panel sees the settings and
        // program folder just set.
        skin::ResetSkinFolderCache();
        m_frame = std::make_unique<QWidget>();
        // 184 is every panel's LayoutWidth, and 425 is the sum of the five panel heights stacked
        // in the last test.
        m_frame->resize(184, 425);
    }
    void TearDown() override
    {
        // Destroying the frame deletes its child panels first, so their destructors store their
        // minimised flags before the skin folder and environment are reset.
        m_frame.reset();
        skin::StoreSkinFolder(QString());
        qunsetenv("VANTREL_PROGRAM_FOLDER");
        // The RecordingShell objects live on a test's stack, so the service must not stay
        // installed after the test returns.
        SetShellService(nullptr);
    }

    // Creates `panel` in the test's frame and shows it.
    template <typename T>
    T* Make(int controlId = 1)
    {
        // The panel is owned by the frame once it is parented. A test may still delete it early to
        // run its destructor.
        auto* p = new T();
        p->setParent(m_frame.get());
        // EXPECT rather than ASSERT, so the pointer is still returned and the test goes on to
        // report what else fails.
        EXPECT_TRUE(p->Create(m_frame.get(), controlId));
        // The frame must be shown so that childAt, grab and the visibility checks of the top bar
        // behave as on screen.
        m_frame->show();
        return p;
    }
    // grab renders the widget with its children offscreen. Converting to RGB32 makes pixel()
    // return plain values, whatever format the skin bitmaps had.
    static QImage Render(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QTemporaryDir m_skinDir;
    QTemporaryDir m_programDir;
    std::unique_ptr<QWidget> m_frame;
};

// The darkest pixel (by luminance) inside `r`.
QRgb Darkest(const QImage& img, const QRect& r)
{
    // Starts from white, so a rectangle with no darker pixel returns white. On equal luminance the
    // first pixel found is kept, and `r` must lie inside `img`.
    QRgb best = qRgb(255, 255, 255);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < qGray(best))
                best = img.pixel(x, y);
    return best;
}

// A left press at `at` in `panel`, delivered to whatever child is there, as
// the window system would.
void PressAt(QWidget* panel, QPoint at)
{
    // childAt returns the deepest child under the point. If there is none, the ASSERT leaves only
    // this function, and the calling test goes on.
    QWidget* target = panel->childAt(at);
    ASSERT_NE(target, nullptr) << "nothing to press at " << at.x() << "," << at.y();
    // Mouse events carry positions in the receiver's own coordinates, so the panel point is mapped
    // into the child.
    const QPointF local = target->mapFrom(panel, at);
    // The press carries LeftButton in its button state. The release carries no button, as after a
    // real release.
    QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent is synchronous, so any direct effect is visible when PressAt returns. Posted
    // commands still wait for the event loop.
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// --- network statistics panel -------------------------------------------------------

TEST_F(PanelTest, FullScaleSamplesReachRows65And113OnEveryOtherColumn)
{
    auto* net = Make<CNetStatsWnd>();
    // Cumulative totals: the first SetTotals without a sample is the baseline, and every loop pass
    // adds 500 bytes each way.
    std::uint64_t t = 0;
    net->SetTotals(0, 0);
    // 63 samples fill the whole history, so each column holds the same full-scale value.
    for (int i = 0; i < 63; ++i) {
        t += 500;
        net->SetTotals(t, t);
        net->TakeSample();
    }
    const QImage img = Render(net);
    // One sample every second column: (141 - 17) / 2 + 1 = 63 columns. Rows 65 and 113 lie 24
    // pixels either side of the centre row 89.
    for (int x = 17; x <= 141; x += 2) {
        EXPECT_EQ(img.pixel(x, 65), kGreen) << "sent, x = " << x;
        EXPECT_NE(img.pixel(x, 64), kGreen) << "above the graph, x = " << x;
        EXPECT_EQ(img.pixel(x, 113), kGreen) << "received, x = " << x;
        EXPECT_NE(img.pixel(x, 114), kGreen) << "below the graph, x = " << x;
    }
    // 1,000 bytes per 500 ms: 1000 x 2 x 8 / 1024 kilobits per second.
    EXPECT_EQ(net->RateText(), QStringLiteral("15.63 kb"));
    // Totals are shown in KiB with two decimals: 63 x 500 = 31,500 bytes.
    EXPECT_EQ(net->SentText(), QStringLiteral("30.76"));    // 31,500 / 1024
}

TEST_F(PanelTest, OneIntervalOf250BytesDrawsA12PixelPeakAndLightsNine)
{
    auto* net = Make<CNetStatsWnd>();
    // The first sample after these totals is the baseline. Only the second, with 250 more bytes
    // sent and nothing received, is the interval drawn.
    net->SetTotals(1000, 5000);
    net->TakeSample();
    net->SetTotals(1250, 5000);
    net->TakeSample();
    const QImage img = Render(net);
    // The newest sample sits at x = 141: the line climbs to y = 89 - 12.
    EXPECT_EQ(img.pixel(141, 77), kGreen);
    // Rows 64 to 76 stay clear, so the peak ends exactly at 77 and does not run on upward.
    for (int y = 64; y < 77; ++y)
        EXPECT_NE(img.pixel(141, y), kGreen) << "y = " << y;

    // Transfer lights: cells of the strip, lit for s < 9.
    const QImage xfer = Builtin(skin::IDB_XFERLIGHTS);
    // 18 lights spaced 7 pixels apart from x = 28 on row 123. The strip has one 6-pixel-wide cell
    // per group of six lights, with the unlit picture 11 rows below the lit one. For example,
    // light 8 takes strip column 6 and is checked at screen x = 28 + 56 + 3 = 87.
    for (int s = 0; s < 18; ++s) {
        const int column = (s / 6) * 6;
        const QRgb lit = xfer.pixel(column + 3, 5);
        const QRgb unlit = xfer.pixel(column + 3, 11 + 5);
        // Without distinct lit and unlit colours the comparison below could not tell the states
        // apart.
        ASSERT_NE(lit, unlit);
        EXPECT_EQ(img.pixel(28 + 7 * s + 3, 123 + 5), s < 9 ? lit : unlit) << "light " << s;
    }
    // Sent only: the send light green, the receive light red.
    const QImage sr = Builtin(skin::IDB_SRLIGHTS);
    // The send light is at (151, 66) and the receive light at (151, 95). Row 0 of the strip is the
    // green picture and row 17 the red one.
    EXPECT_EQ(img.copy(151, 66, 17, 17), sr.copy(0, 0, 17, 17));
    EXPECT_EQ(img.copy(151, 95, 17, 17), sr.copy(0, 17, 17, 17));

    // Received only in the next interval: the lights swap.
    net->SetTotals(1250, 5300);
    net->TakeSample();
    const QImage next = Render(net);
    EXPECT_EQ(next.copy(151, 66, 17, 17), sr.copy(0, 17, 17, 17));
    EXPECT_EQ(next.copy(151, 95, 17, 17), sr.copy(0, 0, 17, 17));
}

// Collects the regions of the paint events a widget receives.
class PaintRecorder : public QObject {
public:
    // Paints are collected only while `on` is set. Render sends paint events of its own, and those
    // must not count.
    bool on = false;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The region of every paint event is added up while recording.
        if (on && e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        // Returning false lets the panel still handle its paint event.
        return false;
    }
};

TEST_F(PanelTest, SamplesRepaintWhatChangedAndNothingWhenIdle)
{
    auto* net = Make<CNetStatsWnd>();
    PaintRecorder recorder;
    net->installEventFilter(&recorder);
    // Flushes the paints from showing the panel, so they do not mix with the first step.
    QCoreApplication::processEvents();

    // Bytes sent and received in each interval: quiet, a burst that raises
    // the scale, then quiet until the burst has left the 63-interval history
    // and the scale has sunk back.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps(3, {0, 0});
    // The burst {20000, 9000} is step 6. With 63 intervals of history it has left by step 69, and
    // the list has 108 steps in all.
    steps.insert(steps.end(), {{250, 0}, {0, 300}, {1, 1}, {20000, 9000}, {600, 900}});
    steps.insert(steps.end(), 100, {0, 0});
    // The large starting totals show that only the differences between samples are drawn.
    std::uint64_t sent = 1'000'000, received = 2'000'000;
    net->SetTotals(sent, received);
    net->TakeSample();
    int idleRepaints = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The picture before the sample is grabbed while recording is still off.
        const QImage before = Render(net);
        sent += steps[i].first;
        received += steps[i].second;
        recorder.painted = QRegion();
        recorder.on = true;
        net->SetTotals(sent, received);
        net->TakeSample();
        // A marker pixel of the title strip, which no sample changes: once it
        // is painted, the sample's repaint has been delivered with it.
        const QPoint marker(0, 0);
        net->update(QRect(marker, QSize(1, 1)));
        // Waits up to 20,000 rounds of about 1 ms sleep plus event processing, which is the
        // roughly 20 s named in the failure message.
        for (int spin = 0; spin < 20000 && !recorder.painted.contains(marker); ++spin) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        ASSERT_TRUE(recorder.painted.contains(marker)) << "no paint event within 20 s";
        // The marker is taken out again, so it neither covers a changed pixel nor counts as a
        // repaint in the idle check.
        recorder.painted -= QRect(marker, QSize(1, 1));
        recorder.on = false;
        const QImage after = Render(net);
        // Every pixel that differs between the two pictures must lie inside a region that was
        // actually repainted.
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    ASSERT_TRUE(recorder.painted.contains(QPoint(x, y)))
                        << "step " << i << ": (" << x << ", " << y << ") changed but was not repainted; painted " << ::testing::PrintToString(recorder.painted.boundingRect()) << " " << recorder.painted.rectCount();
                }
        // The last 20 steps (88 to 107) are all quiet and come long after step 69, so none of them
        // should paint anything.
        if (i >= steps.size() - 20)
            idleRepaints += recorder.painted.isEmpty() ? 0 : 1;
    }
    // Once the burst has left the history every figure stands still, while
    // the scale is still sinking: no paint at all.
    EXPECT_EQ(idleRepaints, 0);
    // Shows that the idle steps fell while the scale was still sinking, not after it had already
    // come to rest.
    EXPECT_GT(net->Model().ScaleMax(), NetStatsModel::kMinScale + 9);
}

TEST_F(PanelTest, NoTrafficShowsZeroFiguresAndRedLights)
{
    auto* net = Make<CNetStatsWnd>();
    // A sample with no totals set means zero traffic in both directions.
    net->TakeSample();
    const QImage img = Render(net);
    const QImage sr = Builtin(skin::IDB_SRLIGHTS);
    // Both lights show the red cell at row 17 of the strip.
    EXPECT_EQ(img.copy(151, 66, 17, 17), sr.copy(0, 17, 17, 17));
    EXPECT_EQ(img.copy(151, 95, 17, 17), sr.copy(0, 17, 17, 17));
    EXPECT_EQ(net->RateText(), QStringLiteral("0.00 kb"));
    EXPECT_EQ(net->SentText(), QStringLiteral("0.00"));
    for (int x = 17; x <= 141; x += 2)
        EXPECT_EQ(img.pixel(x, 89), kGreen) << "flat on the centre line";
}

TEST_F(PanelTest, MinimisedFlagStartsFoldedAndIsStoredAtDestruction)
{
    // Any nonzero stored value starts the panel folded.
    SettingsStore::Instance().Set(settings::MinNetStats, 7);
    auto* net = Make<CNetStatsWnd>();
    int layouts = 0;
    QObject::connect(net, &CSkinWnd::layoutRequested, [&] { ++layouts; });
    // Folded height is 21. Unfolded, the statistics panel is 158 tall.
    EXPECT_EQ(net->CurrentHeight(), 21);
    EXPECT_EQ(net->height(), 21);
    EXPECT_EQ(net->LayoutWidth(), 184);
    net->ToggleMinimized();  // the arrow's command
    EXPECT_EQ(net->CurrentHeight(), 158);
    // One layout request for one toggle.
    EXPECT_EQ(layouts, 1);
    // The destructor stores the current state, which is unfolded here, as 0.
    delete net;
    EXPECT_EQ(SettingsStore::Instance().Get(settings::MinNetStats), 0);

    auto* conn = Make<CConnStatsWnd>();
    // This panel starts unfolded from SetUp's 0 and toggles 66 → 21 → 66 → 21, so it ends folded
    // and stores 1.
    conn->OnCommand(cmd::ID_MINIMIZE);
    EXPECT_EQ(conn->CurrentHeight(), 21);
    conn->OnCommand(cmd::ID_MINIMIZE);
    EXPECT_EQ(conn->CurrentHeight(), 66);
    conn->OnCommand(cmd::ID_MINIMIZE);
    delete conn;
    EXPECT_EQ(SettingsStore::Instance().Get(settings::MinConnStats), 1);
}

TEST_F(PanelTest, MinimiseArrowFiresOnPress)
{
    auto* web = Make<CWebStatsWnd>();
    // The arrow is 10 x 17 at (12, 3): a press on it, no release.
    QWidget* arrow = web->childAt(QPoint(16, 10));
    ASSERT_NE(arrow, nullptr);
    // Point (4, 7) in the arrow is (16, 10) in the panel.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 7), arrow->mapToGlobal(QPointF(4, 7)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(arrow, &press);
    // 21 is the folded height, reached from the unfolded start by a press alone.
    EXPECT_EQ(web->CurrentHeight(), 21) << "the command ran on the press, no release needed";
    EXPECT_EQ(web->childAt(QPoint(11, 10)), nullptr) << "the arrow ends at x = 12";
}

// --- website panel --------------------------------------------------------------------

TEST_F(PanelTest, WebsiteFiguresAreDimUntilAWebsiteArrives)
{
    auto* web = Make<CWebStatsWnd>();
    EXPECT_EQ(web->HopText(), QStringLiteral("?"));
    EXPECT_EQ(web->UserAddressText(), QStringLiteral("NO IP"));
    QImage img = Render(web);
    // A darkest pixel at grey 110 or above means there is no dark ink: the placeholder address is
    // drawn dim.
    EXPECT_GE(qGray(Darkest(img, CWebStatsWnd::kAddressRect)), 110) << "0.0.0.0 in the dim grey";
    EXPECT_LE(qGray(Darkest(img, CWebStatsWnd::kUserRect)), 60) << "the user address is never dim";

    std::vector<std::uint32_t> asked;
    // The third argument receives the address whose hop count is requested.
    web->SetWebsiteIP(0x0100007F, QStringLiteral("127.0.0.1"),
                      [&](std::uint32_t a) { asked.push_back(a); });
    img = Render(web);
    EXPECT_LE(qGray(Darkest(img, CWebStatsWnd::kAddressRect)), 60);
    EXPECT_EQ(asked, std::vector<std::uint32_t>{0x0100007F});

    // Dimming changes only the colour. The texts are kept, as the next line checks.
    web->DimWebsite();
    img = Render(web);
    EXPECT_GE(qGray(Darkest(img, CWebStatsWnd::kAddressRect)), 110);
    EXPECT_EQ(web->WebsiteAddressText(), QStringLiteral("127.0.0.1")) << "values stay while dim";
}

TEST_F(PanelTest, HopCountsBelongToTheCurrentAddress)
{
    auto* web = Make<CWebStatsWnd>();
    std::vector<std::uint32_t> asked;
    const auto post = [&](std::uint32_t a) { asked.push_back(a); };
    web->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"), post);
    // A hop count for the current address is shown.
    web->SetHopCount(0x04030201, 12);
    EXPECT_EQ(web->HopText(), QStringLiteral("12"));
    // Setting the same address again makes no new request and keeps the hop count.
    web->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"), post);
    EXPECT_EQ(asked.size(), 1u) << "the same address asks once";
    EXPECT_EQ(web->HopText(), QStringLiteral("12"));
    // After an answer for another address the field reads "?".
    web->SetHopCount(0x08080808, 5);
    EXPECT_EQ(web->HopText(), QStringLiteral("?")) << "an answer for another address";
    // Address 0 is stored but makes no request.
    web->SetWebsiteIP(0, QStringLiteral("0.0.0.0"), post);
    EXPECT_EQ(asked.size(), 1u) << "address 0 asks nothing";
    EXPECT_EQ(web->WebsiteAddress(), 0u);
    // Without a receiver the address is still stored.
    web->SetWebsiteIP(0x05050505, QStringLiteral("5.5.5.5"));  // no receiver: nothing happens
    EXPECT_EQ(web->WebsiteAddress(), 0x05050505u);
}

TEST_F(PanelTest, Ipv6WebsitesShowWholeInTheTooltipAndGetTheirHopCount)
{
    auto* web = Make<CWebStatsWnd>();
    std::vector<IpAddr> asked;
    const auto post = [&](const IpAddr& a) { asked.push_back(a); };
    const QString text = QStringLiteral("2001:db8:1234:5678:9abc:def0:1234:5678");
    const IpAddr v6 = *ParseIp(text);
    web->SetWebsite(IpAddr::V4(0x04030201), QStringLiteral("1.2.3.4"), post);
    web->SetHopCount(0x04030201, 12);
    // Switching to the IPv6 website requests its hop count and resets the field to "?".
    web->SetWebsite(v6, text, post);
    EXPECT_EQ(asked, (std::vector<IpAddr>{IpAddr::V4(0x04030201), v6}));
    EXPECT_EQ(web->HopText(), QStringLiteral("?"));
    EXPECT_EQ(web->WebsiteIp(), v6);
    // The IPv4 view of an IPv6 website is 0.
    EXPECT_EQ(web->WebsiteAddress(), 0u) << "trace route sees no IPv4 address";
    // Answers for the IPv4 address 0 or the old website are not this one's.
    web->SetHopCount(0, 7);
    EXPECT_EQ(web->HopText(), QStringLiteral("?"));
    web->SetHopCount(0x04030201, 12);
    EXPECT_EQ(web->HopText(), QStringLiteral("?"));
    // Only an answer for the IPv6 address itself is shown.
    web->SetHopCount(v6, 9);
    EXPECT_EQ(web->HopText(), QStringLiteral("9"));

    // Too wide for the field: cut in the middle, both ends kept; the tooltip
    // shows it whole with the round-trip time.
    const QFontMetrics fm(MakePanelFont(PrimaryScreenDpi()));
    const int width = CWebStatsWnd::kAddressRect.width();
    // Precondition: the text really is wider than the field, or the cut checks below would prove
    // nothing.
    ASSERT_GT(fm.horizontalAdvance(text), width);
    // The result fits the width, contains U+2026 and keeps both the first and the last group.
    const QString shown = CWebStatsWnd::FitAddress(fm, text, width);
    EXPECT_LE(fm.horizontalAdvance(shown), width);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("2001:"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(":5678"))) << shown.toStdString();
    // Text that already fits comes back unchanged.
    EXPECT_EQ(CWebStatsWnd::FitAddress(fm, QStringLiteral("1.2.3.4"), width), QStringLiteral("1.2.3.4"));
    // The value is in microseconds and is shown to one decimal in ms: 12,345 µs gives 12.3 ms.
    web->SetWebsiteRtt(12'345);
    EXPECT_EQ(web->ToolTipAt(CWebStatsWnd::kAddressRect.center()), text + QStringLiteral("\nRound trip: 12.3 ms"));
    // A website whose round trip the kernel has not measured says so; with
    // no website (dim) there is no line.
    web->SetWebsiteRtt(std::nullopt);
    EXPECT_EQ(web->ToolTipAt(CWebStatsWnd::kAddressRect.center()), text + QStringLiteral("\nRound trip: unknown"));
    // With the website dim the round-trip line is gone, but the address tooltip stays whole.
    web->DimWebsite();
    EXPECT_EQ(web->ToolTipAt(CWebStatsWnd::kAddressRect.center()), text);
    web->SetUserIP(QStringLiteral("2001:db8:1:2:3:4:5:6"));
    EXPECT_EQ(web->ToolTipAt(CWebStatsWnd::kUserRect.center()), QStringLiteral("2001:db8:1:2:3:4:5:6"));
    // The hop field has no tooltip.
    EXPECT_TRUE(web->ToolTipAt(CWebStatsWnd::kHopsRect.center()).isEmpty());
}

TEST_F(PanelTest, DimTwiceRepaintsOnce)
{
    auto* web = Make<CWebStatsWnd>();
    web->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    // Flushes the pending paints so the counter sees only those caused by dimming.
    QApplication::processEvents();
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    web->installEventFilter(&counter);
    web->DimWebsite();
    QApplication::processEvents();
    const int afterFirst = counter.paints;
    // The first dim changes the colour and must paint at least once.
    EXPECT_GE(afterFirst, 1);
    web->DimWebsite();
    QApplication::processEvents();
    // A second dim while already dim must paint nothing more.
    EXPECT_EQ(counter.paints, afterFirst);
}

// The same website coming back after a tick without one is drawn in the
// normal colour again at once, not left grey until another change.
TEST_F(PanelTest, TheSameWebsiteBackAfterDimRepaints)
{
    auto* web = Make<CWebStatsWnd>();
    web->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    // Dimmed and flushed, so only paints after the address returns are counted.
    web->DimWebsite();
    QApplication::processEvents();
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    web->installEventFilter(&counter);
    // Same address as before, which makes no new hop request, but the website must still become
    // undim and repaint.
    web->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    EXPECT_FALSE(web->IsDim());
}

TEST_F(PanelTest, LongTextsAreCutWithAnEllipsisInsideTheirField)
{
    auto* web = Make<CWebStatsWnd>();
    const QString name = QStringLiteral("a-very-long-host-name.subdomain.example.org");
    web->SetWebsiteName(name);
    web->SetWebsiteIP(0x04030201, QStringLiteral("1.2.3.4"));
    const QImage img = Render(web);
    // The bare website background, used to tell text pixels from skin pixels.
    const QImage bg = Builtin(skin::IDB_WEBSITE);
    const QRect field = CWebStatsWnd::kNameRect;
    // Nothing is drawn outside the field...
    for (int y = field.top(); y <= field.bottom(); ++y) {
        // The columns just left and right of the field match the background, so the text is
        // clipped to the field.
        EXPECT_EQ(img.pixel(field.left() - 1, y), bg.pixel(field.left() - 1, y));
        EXPECT_EQ(img.pixel(field.right() + 1, y), bg.pixel(field.right() + 1, y));
    }
    // ...and the field holds the text cut at its end with "…": it spans the
    // centred field from edge to edge, and its last glyph is three dots on
    // the baseline, with nothing above them.
    const auto ink = [&](int x, int y) { return std::abs(qGray(img.pixel(x, y)) - qGray(bg.pixel(x, y))) > 60; };
    int first = -1, last = -1;
    for (int x = field.left(); x <= field.right(); ++x)
        for (int y = field.top(); y <= field.bottom(); ++y)
            if (ink(x, y)) {
                if (first < 0)
                    first = x;
                last = x;
            }
    ASSERT_GE(first, 0) << "no text in the field";
    // Ink starts and ends within 6 pixels of the field's edges: the cut text fills the centred
    // field.
    EXPECT_LE(first - field.left(), 6);
    EXPECT_LE(field.right() - last, 6);
    const QFontMetrics fm(MakePanelFont(PrimaryScreenDpi()));
    // Rows from dotsTop down are where the ellipsis dots sit. Letters reach higher, to about
    // ascent - 5.
    const int dotsTop = field.top() + fm.ascent() - 3;  // letters reach x-height, about ascent - 5
    // Only the last two thirds of the ellipsis width are examined, which keeps the letter before
    // it out of the window.
    const int dotsWidth = fm.horizontalAdvance(QChar(0x2026)) * 2 / 3;
    int above = 0, onBaseline = 0;
    for (int x = last - dotsWidth + 1; x <= last; ++x)
        for (int y = field.top(); y <= field.bottom(); ++y)
            if (ink(x, y))
                ++(y < dotsTop ? above : onBaseline);
    EXPECT_EQ(above, 0) << "the text ends in a letter, not in an ellipsis";
    EXPECT_GT(onBaseline, 0);
}

TEST_F(PanelTest, WebsiteButtonsPostTheirMenuCommands)
{
    auto* web = Make<CWebStatsWnd>();
    std::vector<int> commands;
    // Each posted command reports its number and the panel it came from.
    QObject::connect(web, &CSkinWnd::commandRequested,
                     [&](int id, QWidget* source) {
                         commands.push_back(id);
                         EXPECT_EQ(source, web);
                     });
    // The address button, 28 x 16 at (6, 23), and the hops button, 60 x 16
    // at (6, 60), pressed at their far corners.
    PressAt(web, QPoint(6 + 27, 23 + 15));
    PressAt(web, QPoint(6 + 59, 60 + 15));
    // The buttons post their commands, so nothing arrives before the event loop runs.
    EXPECT_TRUE(commands.empty()) << "posted, not sent";
    QApplication::processEvents();
    // Both commands arrive in the order the buttons were pressed.
    EXPECT_EQ(commands, (std::vector<int>{cmd::ID_WEBSITE_INFO, cmd::ID_TRACE_ROUTE}));
    EXPECT_EQ(web->childAt(QPoint(6 + 28, 23 + 8)), nullptr) << "the address button ends at x = 34";
    EXPECT_EQ(web->childAt(QPoint(6 + 60, 60 + 8)), nullptr) << "the hops button ends at x = 66";
}

// --- connection panel -------------------------------------------------------------------

TEST_F(PanelTest, ConnectionFiguresAndSpeedTestArithmetic)
{
    auto* conn = Make<CConnStatsWnd>();
    EXPECT_EQ(conn->TestResultText(), QStringLiteral("<= Run Test"));
    EXPECT_EQ(conn->ConnectSpeedText(), QStringLiteral("N/A"));
    conn->SetConnectSpeed(28800);
    // 28,800 is shown in thousands with two decimals.
    EXPECT_EQ(conn->ConnectSpeedText(), QStringLiteral("28.80 Kb"));

    std::vector<std::uint64_t> recorded;
    // The first hook runs the test and returns {succeeded, bytes, start tick, end tick} in ms. The
    // second receives the result in bits per second.
    CConnStatsWnd::SetSpeedTestHooks(
        [](QWidget*) { return SpeedTestOutcome{true, 1'048'576, 5'000, 13'000}; },
        [&](std::uint64_t bps) { recorded.push_back(bps); });
    // 1,048,576 bytes in 13,000 - 5,000 = 8,000 ms gives 131,072 bytes/s. That is shown as 131,072
    // x 8 / 1024 = 1,024 kb and recorded as 1,048,576 bit/s.
    conn->OnCommand(cmd::ID_SPEED_TEST);
    EXPECT_EQ(conn->LastTestResult(), 131'072u);
    EXPECT_EQ(conn->TestResultText(), QStringLiteral("1,024.00 kb"));
    EXPECT_EQ(recorded, std::vector<std::uint64_t>{131'072u * 8});

    // The end tick is ignored when there is no start: 100,000 bytes over 13 s would have given
    // 7,692.
    conn->ApplySpeedTestOutcome({true, 100'000, 0, 13'000});  // no start tick: 10 s
    EXPECT_EQ(conn->LastTestResult(), 10'000u);
    conn->ApplySpeedTestOutcome({false, 999, 1, 2});  // cancelled: nothing changes
    EXPECT_EQ(conn->LastTestResult(), 10'000u);
    // The difference is taken modulo 2^32. The start is 1,000 ms before the wrap, so 1,000 + 1,000
    // = 2,000 ms, and 5,000 / 2 = 2,500.
    conn->ApplySpeedTestOutcome({true, 5'000, 0xFFFF'FC18, 1'000});  // tick wrap: 2 s
    EXPECT_EQ(conn->LastTestResult(), 2'500u);
    // No elapsed time counts as 1 ms: 5,000 bytes in 1 ms is 5,000,000 bytes/s.
    conn->ApplySpeedTestOutcome({true, 5'000, 7'000, 7'000});  // same millisecond
    EXPECT_NEAR(static_cast<double>(conn->LastTestResult()), 5e6, 1.0) << "as 1 ms";
    // Zero bytes brings back the "Run Test" text and is not recorded.
    conn->ApplySpeedTestOutcome({true, 0, 1, 2});
    EXPECT_EQ(conn->TestResultText(), QStringLiteral("<= Run Test"));
    // Four records: the first test and the 10 s, 2 s and 1 ms results. The cancelled and empty
    // tests record nothing.
    EXPECT_EQ(recorded.size(), 4u) << "a test without bytes records nothing";
    // With the hooks cleared, the command is forwarded instead of run here.
    CConnStatsWnd::SetSpeedTestHooks({}, {});

    // Without a speed test in the program the command goes to the main window.
    std::vector<int> commands;
    QObject::connect(conn, &CSkinWnd::commandRequested, [&](int id, QWidget*) { commands.push_back(id); });
    conn->OnCommand(cmd::ID_SPEED_TEST);
    QApplication::processEvents();
    EXPECT_EQ(commands, std::vector<int>{cmd::ID_SPEED_TEST});
}

// --- bars ---------------------------------------------------------------------------------

TEST_F(PanelTest, BottomLinkButtonsKeepOrReplaceTheirValues)
{
    RecordingShell shell;
    SetShellService(&shell);
    auto* bottom = Make<CBottomWnd>();
    // The left button has a default caption. Both buttons are 73 x 17, at x = 15 and x = 95.
    EXPECT_EQ(bottom->LeftButton().Caption(), QStringLiteral("Advanced"));
    EXPECT_EQ(bottom->LeftButton().geometry(), QRect(15, 4, 73, 17));
    EXPECT_EQ(bottom->RightButton().geometry(), QRect(95, 4, 73, 17));

    bottom->OnCommand(cmd::ID_RIGHT_LINK);
    EXPECT_TRUE(shell.urls.empty()) << "the right button has no address yet";
    // An empty caption keeps the current one, while the address is replaced.
    bottom->SetLeftButton(QString(), QStringLiteral("http://127.0.0.1/left"));
    EXPECT_EQ(bottom->LeftButton().Caption(), QStringLiteral("Advanced"));
    bottom->OnCommand(cmd::ID_LEFT_LINK);
    EXPECT_EQ(shell.urls, std::vector<QString>{QStringLiteral("http://127.0.0.1/left")});

    bottom->SetRightButton(QStringLiteral("News"), QStringLiteral("http://127.0.0.1/news"));
    // Empty texts here clear both the caption and the address, so the command below opens nothing.
    bottom->SetRightButton(QString(), QString());
    EXPECT_EQ(bottom->RightButton().Caption(), QString());
    bottom->OnCommand(cmd::ID_RIGHT_LINK);
    EXPECT_EQ(shell.urls.size(), 1u);
}

TEST_F(PanelTest, HideButtonMinimisesWithoutATrayAndCloseClosesIt)
{
    auto* top = Make<CTopWnd>();
    // Three 12 x 12 buttons at y = 2: help at x = 128, hide at 144, close at 160.
    ASSERT_TRUE(m_frame->isVisible());
    // No tray here (offscreen): a hidden monitor could never come back, so it
    // is minimised. Hiding to a tray is tested with a tray host under X.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // (150, 8) is the centre of the hide button.
    PressAt(top, QPoint(144 + 6, 2 + 6));
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_TRUE(m_frame->isMinimized());

    // Shown again so the close button can be seen to hide it.
    m_frame->show();
    // (171, 13) is the last pixel inside the close button.
    PressAt(top, QPoint(160 + 11, 2 + 11));
    // Close is posted: the frame stays visible until events run.
    EXPECT_TRUE(m_frame->isVisible()) << "posted";
    QApplication::processEvents();
    EXPECT_FALSE(m_frame->isVisible());

    std::vector<int> commands;
    QObject::connect(top, &CSkinWnd::commandRequested, [&](int id, QWidget*) { commands.push_back(id); });
    // The help button's top-left pixel is inside it.
    PressAt(top, QPoint(128, 2));
    EXPECT_EQ(commands, std::vector<int>{cmd::ID_HELP});
}

TEST_F(PanelTest, ButtonsLightUpUnderTheMouseAndFireOnPress)
{
    auto* bottom = Make<CBottomWnd>();
    CSkinButton& left = bottom->LeftButton();
    const QImage strip = Builtin(skin::IDB_BTMBTNS);
    // Local, scene and global positions of the pointer entering the button.
    QEnterEvent enter(QPointF(30, 8), QPointF(30, 8), left.mapToGlobal(QPointF(30, 8)));
    QApplication::sendEvent(&left, &enter);
    EXPECT_TRUE(left.IsHighlighted());
    // The highlighted row of the strip (yellow) is on screen, caption aside.
    EXPECT_EQ(Render(bottom).pixel(15 + 4, 4 + 12), strip.pixel(4, 17 + 12));

    int fired = 0;
    // Checks that the command is sent while the button is still highlighted.
    QObject::connect(&left, &CSkinButton::commandSent, [&](int id) {
        EXPECT_EQ(id, cmd::ID_LEFT_LINK);
        EXPECT_TRUE(left.IsHighlighted()) << "the command comes before the highlight goes";
        ++fired;
    });
    RecordingShell shell;
    SetShellService(&shell);
    // The default left button has an address, so the press opens exactly one URL.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 8), left.mapToGlobal(QPointF(30, 8)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&left, &press);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(left.IsHighlighted());
    EXPECT_EQ(shell.urls.size(), 1u);
    // After the press the normal row of the strip is drawn again.
    EXPECT_EQ(Render(bottom).pixel(15 + 4, 4 + 12), strip.pixel(4, 12));

    // A move inside the button after the press is enough to highlight it again.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 8), left.mapToGlobal(QPointF(10, 8)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&left, &move);
    EXPECT_TRUE(left.IsHighlighted()) << "the next move inside lights it again";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&left, &leave);
    EXPECT_FALSE(left.IsHighlighted());
}

// --- context menu ---------------------------------------------------------------------------

TEST_F(PanelTest, MenuKeyOpensMenu122FivePixelsInsideThePanel)
{
    auto* conn = Make<CConnStatsWnd>();
    // Moved off the origin so the expected menu position depends on correct mapping to global
    // coordinates.
    conn->move(0, 100);
    QPoint shownAt;
    QStringList texts;
    // The context menu runs its own event loop inside sendEvent below, so this timer fires while
    // the menu is open. An ASSERT here leaves only the lambda.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        shownAt = menu->pos();
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // Choose "Remove Skin" from the keyboard.
        for (QAction* a : menu->actions())
            if (a->data().toInt() == cmd::ID_REMOVE_SKIN)
                menu->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    std::vector<int> commands;
    QObject::connect(conn, &CSkinWnd::commandRequested, [&](int id, QWidget*) { commands.push_back(id); });
    // A keyboard request has no mouse position: the menu opens 5 pixels inside the panel's
    // top-left corner.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), conn->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(conn, &key);
    EXPECT_EQ(shownAt, conn->mapToGlobal(QPoint(5, 5)));
    // The expected menu order, with separators shown as "-".
    EXPECT_EQ(texts, (QStringList{"&Options...", "&Show Clear Pace Report", "Sy&nc System Clock",
                                  "&Website Information", "&Trace Route", "A&dd IP to Ignore List", "-",
                                  "Change Skin...", "Remove Skin", "-", "&About...", "&Help", "E&xit"}));
    EXPECT_EQ(commands, std::vector<int>{cmd::ID_REMOVE_SKIN});
}

// --- skins ---------------------------------------------------------------------------------------

TEST_F(PanelTest, AFolderWithOnlyTheStatisticsBackgroundChangesOnlyThatPanel)
{
    // Only the statistics picture is given; the skin's other bitmaps are missing from the folder.
    test::WriteBmp(m_skinDir.path(), QStringLiteral("vt_netinfo.bmp"), test::Solid(184, 158, QColor(255, 0, 255)));
    skin::StoreSkinFolder(m_skinDir.path());
    // Panels constructed without Create still load their backgrounds.
    CTopWnd top;
    CNetStatsWnd net;
    CConnStatsWnd conn;
    CWebStatsWnd web;
    CBottomWnd bottom;
    EXPECT_EQ(net.Background().pixel(90, 100), qRgb(255, 0, 255));
    // The built-in skin's 8-bit pictures stay one byte a pixel.
    for (const CSkinWnd* panel : {static_cast<const CSkinWnd*>(&top), static_cast<const CSkinWnd*>(&conn),
                                  static_cast<const CSkinWnd*>(&web), static_cast<const CSkinWnd*>(&bottom)})
        EXPECT_EQ(panel->Background().format(), QImage::Format_Indexed8);
    // Converted only for comparison, since the built-in pictures are compared as RGB32.
    const auto rgb = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); };
    EXPECT_EQ(rgb(top.Background()), Builtin(skin::IDB_TOP));
    EXPECT_EQ(rgb(conn.Background()), Builtin(skin::IDB_CONNECTION));
    EXPECT_EQ(rgb(web.Background()), Builtin(skin::IDB_WEBSITE));
    EXPECT_EQ(rgb(bottom.Background()), Builtin(skin::IDB_BOTTOM));
}

TEST_F(PanelTest, ReloadSkinRepaintsFromTheNewSkinAndBack)
{
    auto* net = Make<CNetStatsWnd>();
    auto* bottom = Make<CBottomWnd>();
    const QImage before = Render(net);

    // A skin with a blue graph line, its own statistics background, a smaller
    // one for the bottom bar, and caption colours.
    test::WriteBmp(m_skinDir.path(), QStringLiteral("vt_netinfo.bmp"), test::Solid(184, 158, QColor(40, 40, 40)));
    test::WriteBmp(m_skinDir.path(), QStringLiteral("vt_bottom.bmp"), test::Solid(100, 20, QColor(9, 9, 9)));
    QFile ini(skin::IniPath(m_skinDir.path()));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Graph line blue, plus normal and highlighted caption colours for the buttons.
    ini.write("[Color]\nGraphLine=0,0,255\nButtonText=1,2,3\nButtonHiliteText=4,5,6\n");
    ini.close();
    // A caption set before the reload, to check that it survives it.
    bottom->SetRightButton(QStringLiteral("News"), QStringLiteral("http://127.0.0.1/"));

    skin::StoreSkinFolder(m_skinDir.path());
    // Each panel reloads on its own call.
    net->ReloadSkin();
    bottom->ReloadSkin();
    QImage img = Render(net);
    // The flat line sits on the centre row 89, now blue.
    EXPECT_EQ(img.pixel(60, 89), qRgb(0, 0, 255)) << "the flat graph line in the new colour";
    EXPECT_EQ(img.pixel(5, 60), qRgb(40, 40, 40));
    EXPECT_EQ(net->CurrentHeight(), 158);
    // The bar keeps its start-up height of 33, though the new bitmap is 20 tall.
    EXPECT_EQ(bottom->height(), 33) << "sizes stay as at start-up";
    // Outside the 100 x 20 bitmap the bar is black.
    EXPECT_EQ(Render(bottom).pixel(150, 28), qRgb(0, 0, 0)) << "outside a smaller background";
    EXPECT_EQ(bottom->LeftButton().NormalColor(), Rgb(1, 2, 3));
    EXPECT_EQ(bottom->LeftButton().HighlightColor(), Rgb(4, 5, 6));
    EXPECT_EQ(bottom->RightButton().Caption(), QStringLiteral("News")) << "captions keep their texts";

    skin::StoreSkinFolder(QString());  // Remove Skin
    net->ReloadSkin();
    // With the skin folder cleared, the panel draws exactly as before the new skin was loaded.
    EXPECT_EQ(Render(net), before);
}

TEST_F(PanelTest, BrowserConfirmsOnlyFoldersHoldingASkinBitmap)
{
    // A folder named like a skin bitmap, which must not count as one.
    ASSERT_TRUE(QDir(m_skinDir.path()).mkdir(QStringLiteral("vt_dir.bmp")));
    CSkinFolderDlg dlg(nullptr, m_skinDir.path());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Browse for Vantrel Skins"));
    EXPECT_EQ(QDir(dlg.directory()).absolutePath(), QDir(m_skinDir.path()).absolutePath());
    // open() shows the dialog without blocking, so accept can be tried right away.
    dlg.open();
    dlg.accept();
    // Accept is refused while only the folder entry exists.
    EXPECT_TRUE(dlg.isVisible()) << "a folder without a vt_*.bmp file cannot be confirmed";

    // A real vt_ bitmap file makes the folder acceptable.
    test::WriteBmp(m_skinDir.path(), QStringLiteral("vt_top.bmp"), test::Solid(4, 4, Qt::red));
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(QDir(dlg.SelectedFolder()).absolutePath(), QDir(m_skinDir.path()).absolutePath());
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The five panels stacked as the main window stacks them, with figures in
// them: the column is each panel's own picture at its place, and the figures
// read as set. VANTREL_SKIN_PREVIEW=file.png keeps the picture for a look.
TEST_F(PanelTest, FivePanelsStackIntoThe425PixelColumn)
{
    auto* top = Make<CTopWnd>();
    auto* net = Make<CNetStatsWnd>();
    auto* conn = Make<CConnStatsWnd>();
    auto* web = Make<CWebStatsWnd>();
    auto* bottom = Make<CBottomWnd>();
    // Order from top to bottom, as the main window stacks them.
    const std::initializer_list<CSkinWnd*> panels{top, net, conn, web, bottom};
    int y = 0;
    for (CSkinWnd* p : panels) {
        EXPECT_EQ(p->LayoutWidth(), 184);
        // Each panel is placed directly below the one before.
        p->move(0, y);
        y += p->CurrentHeight();
    }
    // The sum of the five heights equals the frame's height.
    EXPECT_EQ(y, 425);

    // Totals past 4 GiB, then 63 intervals of traffic.
    std::uint64_t s = 40'000'000'000ull, r = 90'000'000'000ull;
    net->SetTotals(s, r);
    // Cycled over 63 intervals: three full rounds of 3,870 plus the first 15 values, 3,660, gives
    // 15,270 sent. Received takes the same values shifted by 5 and doubled: (11,610 + 3,780) x 2 =
    // 30,780.
    const int sent[] = {0, 120, 400, 260, 90, 30, 600, 800, 300, 150, 40, 0, 20, 350, 500, 210};
    for (int i = 0; i < 63; ++i) {
        s += static_cast<std::uint64_t>(sent[i % 16]);
        r += static_cast<std::uint64_t>(sent[(i + 5) % 16] * 2);
        net->SetTotals(s, r);
        net->TakeSample();
    }
    conn->SetConnectSpeed(53'333);
    // 1 MiB in 9,000 - 1,000 = 8,000 ms.
    conn->ApplySpeedTestOutcome({true, 1'048'576, 1'000, 9'000});
    web->SetUserIP(QStringLiteral("192.168.1.23"));
    web->SetWebsiteName(QStringLiteral("www.example.org"));
    web->SetWebsiteIP(0x22B8D85D, QStringLiteral("93.184.216.34"));
    web->SetHopCount(0x22B8D85D, 11);
    bottom->SetRightButton(QStringLiteral("Website"), QStringLiteral("http://127.0.0.1/"));

    // Since the start: 15,270 bytes sent and 30,780 received, in KiB.
    EXPECT_EQ(net->SentText(), QStringLiteral("14.91"));
    EXPECT_EQ(net->ReceivedText(), QStringLiteral("30.06"));
    EXPECT_EQ(conn->ConnectSpeedText(), QStringLiteral("53.33 Kb"));
    EXPECT_EQ(conn->TestResultText(), QStringLiteral("1,024.00 kb"));  // 1 MiB in 8 s
    EXPECT_EQ(web->UserAddressText(), QStringLiteral("192.168.1.23"));
    EXPECT_EQ(web->WebsiteAddressText(), QStringLiteral("93.184.216.34"));
    EXPECT_EQ(web->HopText(), QStringLiteral("11"));
    EXPECT_EQ(bottom->RightButton().Caption(), QStringLiteral("Website"));

    // The frame's column is grabbed in one piece, with every panel at its place.
    const QImage column = m_frame->grab(QRect(0, 0, 184, 425)).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(column.size(), QSize(184, 425));
    y = 0;
    for (CSkinWnd* p : panels) {
        SCOPED_TRACE(p->metaObject()->className());
        // Each slice must equal the panel drawn alone, so panels neither overlap nor leave gaps.
        EXPECT_EQ(column.copy(0, y, 184, p->CurrentHeight()), Render(p));
        y += p->CurrentHeight();
    }
    // The picture is saved only when the variable names a file.
    if (const QString preview = qEnvironmentVariable("VANTREL_SKIN_PREVIEW"); !preview.isEmpty())
        column.save(preview);
}

}  // namespace
}  // namespace vantrel
