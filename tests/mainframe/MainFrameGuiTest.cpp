// The real monitor under the test's own X server with a tray host (trayer):
// outline, staying on top, tray icon and its menu, the panels' menu and its
// commands, exit, stored placement and panel state, edge snapping, hiding to
// the tray and coming back, the tray lights. Each waits for what it expects to
// see, within a generous bound.
#include "QtPrinters.h"
#include "RealMonitor.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"
#include "monitor/Netns.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

using vantrel::test::DockedTrayIcon;
using vantrel::test::FindMonitor;
using vantrel::test::Geometry;
using vantrel::test::Run;
using vantrel::test::Screenshot;
using vantrel::test::WaitUntil;
using vantrel::test::WindowGeometry;
using vantrel::test::XdoTool;

constexpr int kStartMs = 30000;  // a start takes about a second here
constexpr int kReactMs = 20000;  // a click or key takes well under 100 ms; a bound against a hang

// The visible windows of the monitor's process class (main window, tray icon,
// menus, message boxes).
int VisibleWindows()
{
    const QByteArray ids = XdoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--class"), QStringLiteral("^vantrel$")});
    return ids.isEmpty() ? 0 : static_cast<int>(ids.count('\n') + 1);
}

// The X property `name` of a window, as xprop prints it.
QByteArray WindowProperty(const QByteArray& id, const QString& name)
{
    return Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::fromLatin1(id), name}).trimmed();
}

bool RootShowsAt(const QImage& shot, QPoint p)
{
    return shot.pixel(p) == shot.pixel(640, 900);  // the root window is black
}

class MainFrameGui : public vantrel::test::RealMonitorTest {
protected:
    MainFrameGui() { m_ownNetwork = true; }
    void SetUp() override
    {
        RealMonitorTest::SetUp();
        if (IsSkipped())
            return;
        SeedNoAlert();
    }
    void Click(QPoint at, int button = 1, int repeat = 1)
    {
        XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                 QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
    }
    // A right click at `at`; true once a menu window has appeared.
    bool OpenMenuAt(QPoint at)
    {
        const int before = VisibleWindows();
        Click(at, 3);
        return WaitUntil([&] { return VisibleWindows() > before; }, kReactMs);
    }
    // The panels' menu, then the access key of an entry.
    bool ChooseFromPanelMenu(const Geometry& g, const QString& key)
    {
        if (!OpenMenuAt(g.pos + QPoint(90, 250)))
            return false;
        XdoTool({QStringLiteral("key"), key});
        return true;
    }
    // Exit through the menu: the process ends with status 0.
    void ExitThroughMenu(QProcess* monitor, const Geometry& g)
    {
        ASSERT_TRUE(ChooseFromPanelMenu(g, QStringLiteral("x"))) << "no menu";
        ASSERT_TRUE(monitor->waitForFinished(kStartMs)) << "still running after Exit";
        EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor->exitCode(), 0);
    }
    void SkipWithoutTrayHost()
    {
        if (!vantrel::test::HasTrayHost())
            GTEST_SKIP() << "no tray host (trayer) on the test's display";
    }
};

TEST_F(MainFrameGui, FirstStartTopLeftWithARoundedOutline)
{
    Start();
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    const Geometry g = WindowGeometry(win);
    EXPECT_EQ(g.pos, QPoint(0, 0));  // first run: the top-left corner
    EXPECT_EQ(g.size, QSize(184, 425));

    // The rounded outline, on an X screenshot: the corner pixels show the
    // root, just inside them the panels' metal.
    const QPoint outside[] = {{0, 0}, {183, 0}, {0, 424}, {183, 424}, {1, 1}, {182, 423}};
    const QPoint inside[] = {{6, 6}, {177, 6}, {6, 418}, {177, 418}};
    QImage shot;
    WaitUntil(
        [&] {
            shot = Screenshot();
            return !shot.isNull() &&
                   std::all_of(std::begin(inside), std::end(inside), [&](QPoint p) { return !RootShowsAt(shot, p); });
        },
        kReactMs);
    ASSERT_FALSE(shot.isNull());
    for (const QPoint p : outside)
        EXPECT_TRUE(RootShowsAt(shot, p)) << p.x() << "," << p.y();
    for (const QPoint p : inside)
        EXPECT_FALSE(RootShowsAt(shot, p)) << p.x() << "," << p.y();
}

// "KeepOnTop" asks the window manager to keep the monitor above others.
TEST_F(MainFrameGui, KeptOnTopAsTheSettingSays)
{
    for (const int keepOnTop : {1, 0}) {
        SCOPED_TRACE(keepOnTop);
        Seed(QStringLiteral("Settings/KeepOnTop"), keepOnTop);
        QProcess* monitor = Start();
        const QByteArray win = FindMonitor(kStartMs);
        ASSERT_FALSE(win.isEmpty());
        const QByteArray state = WindowProperty(win, QStringLiteral("_NET_WM_STATE"));
        EXPECT_EQ(state.contains("_NET_WM_STATE_ABOVE"), keepOnTop != 0) << state.constData();
        monitor->kill();
        ASSERT_TRUE(monitor->waitForFinished(kStartMs));
    }
}

TEST_F(MainFrameGui, RightClickOpensTheMenuAndEscapeClosesIt)
{
    Start();
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    const int before = VisibleWindows();
    ASSERT_TRUE(OpenMenuAt(QPoint(90, 250)));
    // The menu (a light popup) covers the dark panel right of the mouse.
    EXPECT_TRUE(WaitUntil([] { return qGray(Screenshot().pixel(130, 270)) > 150; }, kReactMs));
    XdoTool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindows() == before; }, kReactMs)) << "the menu stayed";
}

TEST_F(MainFrameGui, DragNearTheEdgeSnapsAndARestartComesBackThere)
{
    QProcess* monitor = Start();
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    // Drag by a panel to 6 pixels from the right edge (1180 - 90 = 1090):
    // within 20 pixels of an edge it snaps flush to it.
    XdoTool({QStringLiteral("mousemove"), QStringLiteral("90"), QStringLiteral("300"),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int x = 100; x <= 1170; x += 100)
        XdoTool({QStringLiteral("mousemove"), QString::number(x), QStringLiteral("330")});
    XdoTool({QStringLiteral("mousemove"), QStringLiteral("1180"), QStringLiteral("330"),
             QStringLiteral("mouseup"), QStringLiteral("1")});
    const QPoint snapped(1280 - 184, 30);
    EXPECT_TRUE(WaitUntil([&] { return WindowGeometry(win).pos == snapped; }, kReactMs))
        << "at " << WindowGeometry(win).pos.x() << "," << WindowGeometry(win).pos.y();

    ExitThroughMenu(monitor, WindowGeometry(win));
    Start();
    const QByteArray again = FindMonitor(kStartMs);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(WindowGeometry(again).pos, snapped);
}

TEST_F(MainFrameGui, TrayIconMenuEndsTheMonitorAndTheIconGoes)
{
    SkipWithoutTrayHost();
    QProcess* monitor = Start();
    ASSERT_FALSE(FindMonitor(kStartMs).isEmpty());
    const QRect icon = DockedTrayIcon(kStartMs);
    ASSERT_FALSE(icon.isEmpty()) << "no tray icon docked in trayer";

    // The icon's menu is the panels' menu: its Exit ends the monitor.
    ASSERT_TRUE(OpenMenuAt(icon.center())) << "no menu on the tray icon";
    XdoTool({QStringLiteral("key"), QStringLiteral("x")});
    ASSERT_TRUE(monitor->waitForFinished(kStartMs));
    EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor->exitCode(), 0);
    EXPECT_TRUE(DockedTrayIcon(0).isEmpty()) << "the tray icon stayed after the exit";
}

TEST_F(MainFrameGui, HideToTrayAndDoubleClickBack)
{
    SkipWithoutTrayHost();
    Start();
    ASSERT_FALSE(FindMonitor(kStartMs).isEmpty());
    const QRect icon = DockedTrayIcon(kStartMs);
    ASSERT_FALSE(icon.isEmpty());

    // The top bar's hide button (12 x 12 at (144, 2)).
    Click(QPoint(150, 8));
    EXPECT_TRUE(WaitUntil([] { return FindMonitor(0).isEmpty(); }, kReactMs)) << "still visible after hide";

    // A double-click on the tray icon brings it back.
    Click(icon.center(), 1, 2);
    EXPECT_FALSE(FindMonitor(kReactMs).isEmpty()) << "not back after a double-click";
}

// Green-dominant pixels in the upper half of the tray icon (the two lights).
int GreenLightPixels(const QImage& shot, const QRect& icon)
{
    int n = 0;
    for (int y = icon.top(); y < icon.top() + icon.height() / 2; ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qGreen(c) > 150 && qGreen(c) > qRed(c) + 60)
                ++n;
        }
    return n;
}

// Tests that need traffic run the monitor in a namespace of the test's own,
// linked by a veth pair to a second one: the host's interfaces and addresses
// are never touched.
class MainFrameNetns : public MainFrameGui {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make network namespaces";
        MainFrameGui::SetUp();
        if (IsSkipped())
            return;
        m_ns = std::make_unique<vantrel::test::NetnsPair>("vtgui");
        ASSERT_TRUE(m_ns->ok) << "could not build the namespaces";
    }
    void TearDown() override
    {
        MainFrameGui::TearDown();  // the monitor first: it lives in a namespace
        m_ns.reset();
    }
    QString Ns(const std::string& name) const { return QString::fromStdString(name); }
    std::unique_ptr<vantrel::test::NetnsPair> m_ns;
};

TEST_F(MainFrameNetns, TrayLightsTurnGreenWhenTrafficFlows)
{
    SkipWithoutTrayHost();
    Start({}, Ns(m_ns->a));
    ASSERT_FALSE(FindMonitor(kStartMs).isEmpty());
    const QRect icon = DockedTrayIcon(kStartMs);
    ASSERT_FALSE(icon.isEmpty());

    // Quiet: the fewest green pixels over a few screenshots.
    int quiet = 1 << 30;
    for (int i = 0; i < 4; ++i)
        quiet = std::min(quiet, GreenLightPixels(Screenshot(), icon));

    // Traffic both ways (echo requests out, replies in) for 5 s at most.
    QProcess ping;
    ping.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), Ns(m_ns->a),
                                      QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-c"),
                                      QStringLiteral("100"), QStringLiteral("-i"), QStringLiteral("0.05"),
                                      QStringLiteral("-s"), QStringLiteral("1000"), QStringLiteral("10.199.2.1")});
    ASSERT_TRUE(ping.waitForStarted(kReactMs));
    int busy = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            busy = std::max(busy, GreenLightPixels(Screenshot(), icon));
            return busy > quiet;
        },
        kReactMs))
        << "green light pixels: quiet " << quiet << ", busy " << busy;
    ping.kill();
    ping.waitForFinished(kReactMs);
}

// "Add IP to Ignore List" stores the website's address in "ipignore.dat" of
// the monitor's folder.
TEST_F(MainFrameNetns, AddIpToIgnoreListStoresTheWebsite)
{
    int listener = -1, client = -1, server = -1;
    {
        vantrel::test::NetnsScope inB(m_ns->fdB);
        ASSERT_TRUE(inB.ok());
        listener = vantrel::test::Listen(AF_INET, "10.199.2.1", 8080);
    }
    ASSERT_GE(listener, 0);
    {
        vantrel::test::NetnsScope inA(m_ns->fdA);
        ASSERT_TRUE(inA.ok());
        client = vantrel::test::Connect("10.199.2.1", 8080);
    }
    ASSERT_GE(client, 0);
    server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    Start({}, Ns(m_ns->a));
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    const QString file = m_home.filePath(QStringLiteral("ipignore.dat"));
    // The entry does nothing until the statistics found the website (a tick
    // or two after the start), so choose it until the file appears.
    const int shown = VisibleWindows();
    for (int i = 0; i < 20 && !QFile::exists(file); ++i) {
        ASSERT_TRUE(ChooseFromPanelMenu(WindowGeometry(win), QStringLiteral("d")));
        ASSERT_TRUE(WaitUntil([&] { return VisibleWindows() == shown; }, kReactMs)) << "the menu stayed";
        WaitUntil([&] { return QFile::exists(file); }, 1000);
    }
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << "no ipignore.dat";
    EXPECT_EQ(stored.readAll(), vantrel::CIpIgnoreList::Serialize({*vantrel::ParseAddress("10.199.2.1")}));
    for (int fd : {client, server, listener})
        ::close(fd);
}

TEST_F(MainFrameGui, PanelMinimisedAtExitStartsMinimised)
{
    QProcess* monitor = Start();
    QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    // The network statistics panel's arrow: (12, 3) in the panel below the
    // 71-pixel top bar. Folded, the window shrinks by 158 - 21.
    const QSize folded(184, 425 - 158 + 21);
    Click(QPoint(17, 71 + 10));
    ASSERT_TRUE(WaitUntil([&] { return WindowGeometry(win).size == folded; }, kReactMs));
    // The outline follows the new height.
    QImage shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Screenshot();
            return RootShowsAt(shot, QPoint(0, folded.height() - 1)) &&
                   !RootShowsAt(shot, QPoint(6, folded.height() - 7));
        },
        kReactMs));

    ExitThroughMenu(monitor, WindowGeometry(win));
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value(QStringLiteral("Settings/MinNetStats")).toInt(), 1);
    Start();
    win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    EXPECT_EQ(WindowGeometry(win).size, folded);
}

// "Change Skin..." through the folder browser: the new skin shows, and the
// bottom bar's captions are drawn with the skin's button font.
TEST_F(MainFrameGui, ChangeSkinShowsTheSkinAndRebuildsTheButtonFont)
{
    // The browser opens in the stored skin folder: a folder without a skin
    // (the built-in pictures show) that holds the new skin as "skin".
    QTemporaryDir skins;
    ASSERT_TRUE(skins.isValid() && QDir(skins.path()).mkdir(QStringLiteral("skin")));
    const QString skin = skins.filePath(QStringLiteral("skin"));
    Seed(QStringLiteral("Settings/SkinFolder"), skins.path());
    QImage background(184, 158, QImage::Format_RGB32);
    background.fill(qRgb(200, 0, 200));
    ASSERT_TRUE(background.save(skin + QStringLiteral("/vt_netinfo.bmp"), "BMP"));
    QFile ini(skin + QStringLiteral("/Vantrel.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Bottom Buttons]\nBold=1\nSize=14\n");
    ini.close();

    Start();
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    const Geometry g = WindowGeometry(win);
    // The left link button ("Advanced"), 73 x 17 at (15, 4) of the 33-pixel bottom bar.
    const QRect caption(g.pos + QPoint(15, 425 - 33 + 4), QSize(73, 17));
    const QPoint statistics = g.pos + QPoint(5, 71 + 60);
    QImage shot;
    ASSERT_TRUE(WaitUntil([&] { return !(shot = Screenshot()).isNull(); }, kReactMs));
    const QImage before = shot.copy(caption);
    ASSERT_NE(shot.pixel(statistics), qRgb(200, 0, 200));

    // The eighth entry, after a separator: seven steps down.
    ASSERT_TRUE(OpenMenuAt(g.pos + QPoint(90, 250)));
    for (int i = 0; i < 7; ++i)
        XdoTool({QStringLiteral("key"), QStringLiteral("Down")});
    XdoTool({QStringLiteral("key"), QStringLiteral("Return")});
    const QList<QByteArray> browser = vantrel::test::WaitForWindows(QStringLiteral("Browse for Vantrel Skins"), kStartMs);
    ASSERT_FALSE(browser.isEmpty()) << "no folder browser";
    // Qt gives the browser the keyboard focus itself (there is no window
    // manager; "xdotool windowactivate" would leave the X server's focus in a
    // state in which the next monitor's menus do not open).
    XdoTool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    XdoTool({QStringLiteral("type"), QStringLiteral("skin")});
    XdoTool({QStringLiteral("key"), QStringLiteral("Return")});

    EXPECT_TRUE(WaitUntil([&] { return Screenshot().pixel(statistics) == qRgb(200, 0, 200); }, kReactMs))
        << "the new skin's statistics background did not show";
    EXPECT_TRUE(WaitUntil([&] { return Screenshot().copy(caption) != before; }, kReactMs))
        << "the captions kept their old font";
}

// "Remove Skin" through the real window: the built-in skin comes back, and
// the bottom bar's captions go back to the built-in button font.
TEST_F(MainFrameGui, RemoveSkinBringsBackTheBuiltInSkinAndButtonFont)
{
    QTemporaryDir skin;
    ASSERT_TRUE(skin.isValid());
    Seed(QStringLiteral("Settings/SkinFolder"), skin.path());
    QImage background(184, 158, QImage::Format_RGB32);
    background.fill(qRgb(200, 0, 200));
    ASSERT_TRUE(background.save(skin.filePath(QStringLiteral("vt_netinfo.bmp")), "BMP"));
    QFile ini(skin.filePath(QStringLiteral("Vantrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Bottom Buttons]\nBold=1\nSize=14\n");
    ini.close();

    QProcess* monitor = Start();
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());
    const Geometry g = WindowGeometry(win);
    const QRect caption(g.pos + QPoint(15, 425 - 33 + 4), QSize(73, 17));
    const QPoint statistics = g.pos + QPoint(5, 71 + 60);
    QImage shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = Screenshot()).pixel(statistics) == qRgb(200, 0, 200); },
                          kReactMs))
        << "the skin's statistics background did not show";
    const QImage skinned = shot.copy(caption);

    // The ninth entry, after a separator: eight steps down.
    ASSERT_TRUE(OpenMenuAt(g.pos + QPoint(90, 250)));
    for (int i = 0; i < 8; ++i)
        XdoTool({QStringLiteral("key"), QStringLiteral("Down")});
    XdoTool({QStringLiteral("key"), QStringLiteral("Return")});

    EXPECT_TRUE(WaitUntil([&] { return Screenshot().pixel(statistics) != qRgb(200, 0, 200); }, kReactMs))
        << "the skin's background stayed";
    EXPECT_TRUE(WaitUntil([&] { return Screenshot().copy(caption) != skinned; }, kReactMs))
        << "the captions kept the skin's bold 14-point font";
    ExitThroughMenu(monitor, WindowGeometry(win));
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value(QStringLiteral("Settings/SkinFolder")).toString(),
              QString());
}

// "Help" when the program folder holds no help page: a message box says so
// (nothing is handed to a browser), and the monitor carries on.
TEST_F(MainFrameGui, HelpWithoutItsPageShowsAMessage)
{
    QTemporaryDir emptyProgramFolder;
    ASSERT_TRUE(emptyProgramFolder.isValid());
    m_env.insert(QStringLiteral("VANTREL_PROGRAM_FOLDER"), emptyProgramFolder.path());
    QProcess* monitor = Start();
    const QByteArray win = FindMonitor(kStartMs);
    ASSERT_FALSE(win.isEmpty());

    ASSERT_TRUE(ChooseFromPanelMenu(WindowGeometry(win), QStringLiteral("h")));
    // A window of the monitor's title other than the monitor: the box.
    QByteArray box;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const QByteArray& id : vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0))
                if (!id.isEmpty() && id != win && WindowGeometry(id).size.width() != 184)
                    box = id;
            return !box.isEmpty();
        },
        kReactMs))
        << "no message box";
    // Qt gives the box the keyboard focus itself (there is no window manager).
    XdoTool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(WaitUntil([&] { return !vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0).contains(box); },
                          kReactMs))
        << "the box stayed";
    EXPECT_EQ(monitor->state(), QProcess::Running);
    EXPECT_FALSE(FindMonitor(0).isEmpty());
}

}  // namespace
