// The real monitor under the test's X server with a tray host (trayer):
// outline, tray icon, menu, exit, stored placement and panel state, edge
// snapping, hiding to the tray and coming back, the tray lights.
#include "QtPrinters.h"
#include "RealMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

using vantrel::test::Run;
using vantrel::test::XdoTool;

QImage Screenshot()
{
    return QImage::fromData(Run(QStringLiteral("import"),
                                {QStringLiteral("-window"), QStringLiteral("root"),
                                 QStringLiteral("png:-")}),
                            "PNG");
}

struct Geometry {
    QPoint pos;
    QSize size;
};

// xdotool getwindowgeometry --shell: X, Y, WIDTH, HEIGHT.
Geometry WindowGeometry(const QByteArray& id)
{
    const QByteArray out = XdoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::fromLatin1(id)});
    Geometry g;
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray& line : out.split('\n')) {
        const auto kv = line.split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "X") x = kv[1].toInt();
        if (kv[0] == "Y") y = kv[1].toInt();
        if (kv[0] == "WIDTH") w = kv[1].toInt();
        if (kv[0] == "HEIGHT") h = kv[1].toInt();
    }
    g.pos = QPoint(x, y);
    g.size = QSize(w, h);
    return g;
}

// The monitor's visible top-level window (the one at least 100 pixels wide).
QByteArray FindMonitor(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (const QByteArray& id : vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0)) {
            if (!id.isEmpty() && WindowGeometry(id).size.width() >= 100)
                return id;
        }
        QThread::msleep(50);
    }
    return {};
}

// The tray icon docked in trayer: its absolute rectangle, or an empty one.
QRect DockedTrayIcon(int timeoutMs)
{
    static const QRegularExpression iconLine(
        QStringLiteral(R"(^(\s+)0x[0-9a-f]+ "Vantrel tray icon": \("vantrel" "Vantrel"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QString tree = QString::fromUtf8(
            Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
        int panelIndent = -1;
        for (const QString& line : tree.split(QLatin1Char('\n'))) {
            const int indent = static_cast<int>(line.indexOf(QRegularExpression(QStringLiteral("\\S"))));
            if (line.contains(QLatin1String("(\"panel\" \"trayer\")"))) {
                panelIndent = indent;
                continue;
            }
            if (panelIndent >= 0 && indent > panelIndent) {
                const auto m = iconLine.match(line);
                if (m.hasMatch())
                    return QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                 m.captured(3).toInt());
            } else if (panelIndent >= 0 && indent <= panelIndent) {
                panelIndent = -1;
            }
        }
        QThread::msleep(100);
    }
    return {};
}

class MainFrameGui : public vantrel::test::RealMonitorTest {
protected:
    void SetUp() override
    {
        RealMonitorTest::SetUp();
        if (IsSkipped())
            return;
        SeedNoAlert();
    }
    // Right click on a panel, then the menu's access key for "E&xit".
    void ExitThroughMenu(const Geometry& g)
    {
        const QPoint at = g.pos + QPoint(90, 250);
        XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        QThread::msleep(500);
        XdoTool({QStringLiteral("key"), QStringLiteral("x")});
    }
    void Click(QPoint at, int button = 1, int repeat = 1)
    {
        XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                 QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
    }
};

TEST_F(MainFrameGui, OutlineTrayMenuSnapExitAndRestoredPlacement)
{
    QProcess* monitor = Start();
    const QByteArray win = FindMonitor(10000);
    ASSERT_FALSE(win.isEmpty());
    Geometry g = WindowGeometry(win);
    EXPECT_EQ(g.pos, QPoint(0, 0));  // first run: the top-left corner
    EXPECT_EQ(g.size, QSize(184, 425));

    // The rounded outline, on an X screenshot (the root window is black):
    // the corner pixels show the root, just inside them the panels' metal.
    QThread::msleep(600);
    QImage shot = Screenshot();
    ASSERT_FALSE(shot.isNull());
    const QRgb root = shot.pixel(640, 900);
    for (const QPoint corner : {QPoint(0, 0), QPoint(183, 0), QPoint(0, 424), QPoint(183, 424),
                                QPoint(1, 1), QPoint(182, 423)})
        EXPECT_EQ(shot.pixel(corner), root) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(6, 6), QPoint(177, 6), QPoint(6, 418), QPoint(177, 418)})
        EXPECT_NE(shot.pixel(inside), root) << inside.x() << "," << inside.y();

    // The tray icon docks in the tray host.
    const QRect icon = DockedTrayIcon(5000);
    EXPECT_FALSE(icon.isEmpty()) << "no tray icon docked in trayer";

    // A right click opens menu 122: a new window shows under the mouse.
    XdoTool({QStringLiteral("mousemove"), QStringLiteral("90"), QStringLiteral("250"),
             QStringLiteral("click"), QStringLiteral("3")});
    QThread::msleep(500);
    shot = Screenshot();
    // The menu (a light popup) covers the dark panel right of the mouse.
    EXPECT_GT(qGray(shot.pixel(130, 270)), 150);
    XdoTool({QStringLiteral("key"), QStringLiteral("Escape")});
    QThread::msleep(300);

    // Drag by a panel near the right edge: it snaps flush to the edge.
    XdoTool({QStringLiteral("mousemove"), QStringLiteral("90"), QStringLiteral("300"),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int x = 100; x <= 1170; x += 100)
        XdoTool({QStringLiteral("mousemove"), QString::number(x), QStringLiteral("330")});
    XdoTool({QStringLiteral("mousemove"), QStringLiteral("1180"), QStringLiteral("330"),
             QStringLiteral("mouseup"), QStringLiteral("1")});
    QThread::msleep(300);
    g = WindowGeometry(win);
    // 1180 - 90 = 1090 would leave 6 pixels: within 20 of the edge it snaps.
    EXPECT_EQ(g.pos, QPoint(1280 - 184, 30));

    // Exit through the menu: gone within a second, status 0.
    QElapsedTimer t;
    t.start();
    ExitThroughMenu(g);
    ASSERT_TRUE(monitor->waitForFinished(3000));
    EXPECT_LT(t.elapsed(), 1000 + 500);  // the key press itself waits 500 ms above
    EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor->exitCode(), 0);
    EXPECT_TRUE(DockedTrayIcon(300).isEmpty()) << "the tray icon stayed after the exit";

    // A restart comes back where it was.
    Start();
    const QByteArray again = FindMonitor(10000);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(WindowGeometry(again).pos, QPoint(1280 - 184, 30));
}

TEST_F(MainFrameGui, HideToTrayAndDoubleClickBack)
{
    Start();
    const QByteArray win = FindMonitor(10000);
    ASSERT_FALSE(win.isEmpty());
    const QRect icon = DockedTrayIcon(5000);
    ASSERT_FALSE(icon.isEmpty());

    // The top bar's hide button (12 x 12 at (144, 2)).
    Click(QPoint(150, 8));
    QThread::msleep(500);
    EXPECT_TRUE(FindMonitor(300).isEmpty()) << "still visible after hide";

    // A double-click on the tray icon brings it back.
    Click(icon.center(), 1, 2);
    EXPECT_FALSE(FindMonitor(3000).isEmpty()) << "not back after a double-click";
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

TEST_F(MainFrameGui, TrayLightsTurnGreenWhenTrafficFlows)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace with a veth pair";
    // A veth pair into a namespace of the test's own: traffic on a link that
    // is not loopback, which the monitor counts, and that leaves nothing.
    const QString tag = QString::number(::getpid() % 100000);
    const QString ns = QStringLiteral("vtgui") + tag;
    const QString host = QStringLiteral("vtg") + tag + QStringLiteral("a");
    const QString peer = QStringLiteral("vtg") + tag + QStringLiteral("b");
    auto ip = [](const QString& args) {
        QProcess p;
        p.start(QStringLiteral("ip"), args.split(QLatin1Char(' ')));
        return p.waitForFinished(5000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(ip(QStringLiteral("netns add ") + ns));
    struct Cleanup {
        std::function<void()> f;
        ~Cleanup() { f(); }
    } cleanup{[&] {
        ip(QStringLiteral("link del ") + host);
        ip(QStringLiteral("netns del ") + ns);
    }};
    ASSERT_TRUE(ip(QStringLiteral("link add ") + host + QStringLiteral(" type veth peer name ") + peer));
    ASSERT_TRUE(ip(QStringLiteral("link set ") + peer + QStringLiteral(" netns ") + ns));
    ASSERT_TRUE(ip(QStringLiteral("addr add 10.231.77.1/30 dev ") + host));
    ASSERT_TRUE(ip(QStringLiteral("link set ") + host + QStringLiteral(" up")));
    ASSERT_TRUE(ip(QStringLiteral("-n ") + ns + QStringLiteral(" addr add 10.231.77.2/30 dev ") + peer));
    ASSERT_TRUE(ip(QStringLiteral("-n ") + ns + QStringLiteral(" link set ") + peer + QStringLiteral(" up")));

    Start();
    ASSERT_FALSE(FindMonitor(10000).isEmpty());
    const QRect icon = DockedTrayIcon(5000);
    ASSERT_FALSE(icon.isEmpty());
    QThread::msleep(1500);  // the statistics' first totals and a few quiet ticks

    // Quiet: the fewest green pixels over a few ticks.
    int quiet = 1 << 30;
    for (int i = 0; i < 4; ++i) {
        quiet = std::min(quiet, GreenLightPixels(Screenshot(), icon));
        QThread::msleep(250);
    }

    // Traffic both ways (echo requests out, replies in) for 3 s at most.
    QProcess ping;
    ping.start(QStringLiteral("ping"), {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("60"),
                                        QStringLiteral("-i"), QStringLiteral("0.05"),
                                        QStringLiteral("-s"), QStringLiteral("1000"),
                                        QStringLiteral("10.231.77.2")});
    ASSERT_TRUE(ping.waitForStarted(3000));
    QThread::msleep(800);
    int busy = 0;
    for (int i = 0; i < 4; ++i) {
        busy = std::max(busy, GreenLightPixels(Screenshot(), icon));
        QThread::msleep(250);
    }
    ping.waitForFinished(5000);
    std::printf("green light pixels: quiet %d, busy %d\n", quiet, busy);
    EXPECT_GT(busy, quiet);
}

TEST_F(MainFrameGui, PanelMinimisedAtExitStartsMinimised)
{
    QProcess* monitor = Start();
    QByteArray win = FindMonitor(10000);
    ASSERT_FALSE(win.isEmpty());
    // The network statistics panel's arrow: (12, 3) in the panel below the
    // 71-pixel top bar. Folded, the window shrinks by 158 - 21.
    Click(QPoint(17, 71 + 10));
    QThread::msleep(400);
    EXPECT_EQ(WindowGeometry(win).size, QSize(184, 425 - 158 + 21));
    const Geometry g = WindowGeometry(win);
    // The outline follows the new height.
    const QImage shot = Screenshot();
    EXPECT_EQ(shot.pixel(0, g.size.height() - 1), shot.pixel(640, 900));
    EXPECT_NE(shot.pixel(6, g.size.height() - 7), shot.pixel(640, 900));

    ExitThroughMenu(g);
    ASSERT_TRUE(monitor->waitForFinished(3000));
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat)
                  .value(QStringLiteral("Settings/MinNetStats"))
                  .toInt(),
              1);
    Start();
    win = FindMonitor(10000);
    ASSERT_FALSE(win.isEmpty());
    EXPECT_EQ(WindowGeometry(win).size, QSize(184, 425 - 158 + 21));
}

}  // namespace
