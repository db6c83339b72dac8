// The real monitor on today's desktops: two screens side by side (one wide X
// screen cut into two RandR monitors, which Qt sees as two screens), a desktop
// without a tray host (with openbox as its window manager), a scaled screen
// (Xft.dpi, as desktops set it), and a Wayland compositor (weston, headless)
// with and without Xwayland.
#include "MonitorOnDisplay.h"
#include "app/WindowPlacement.h"
#include "monitor/Netns.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.width() << " x " << r.height() << " at (" << r.x() << ", " << r.y() << ")";
}

namespace {

using vantrel::test::kPatienceMs;
using vantrel::test::MonitorHome;
using vantrel::test::PrivateDisplay;
using vantrel::test::WaitUntil;

// The monitor's built-in size at scale 1.
constexpr QSize kMonitorSize(184, 425);

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateDisplay::Available())
            GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_home.IsValid());
        m_home.SeedNoAlert();
    }

    void TearDown() override
    {
        if (m_wm && m_wm->state() != QProcess::NotRunning) {
            m_wm->kill();
            m_wm->waitForFinished(5000);
        }
    }

    // Starts the display with one X screen of `screen` ("WxHxD").
    void StartDisplay(PrivateDisplay& display, const QString& screen, bool tray)
    {
        display.SetScreen(screen);
        QString why;
        ASSERT_TRUE(display.Start(tray, &why)) << why.toStdString();
    }

    // Cuts the X screen into RandR monitors, left to right: "WxH+X+Y" each.
    void SetMonitors(const PrivateDisplay& display, const QStringList& monitors)
    {
        for (int i = 0; i < monitors.size(); ++i) {
            const QStringList parts = monitors[i].split(QRegularExpression(QStringLiteral("[x+]")));
            ASSERT_EQ(parts.size(), 4) << monitors[i].toStdString();
            // Physical size 0 mm: Qt then takes the X screen's dpi.
            const QString geometry = QStringLiteral("%1/0x%2/0+%3+%4").arg(parts[0], parts[1], parts[2], parts[3]);
            display.Run(QStringLiteral("xrandr"),
                        {QStringLiteral("--setmonitor"), QStringLiteral("m%1").arg(i), geometry,
                         i == 0 ? QStringLiteral("screen") : QStringLiteral("none")});
        }
        const QByteArray listed = display.Run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
        ASSERT_TRUE(listed.startsWith(QStringLiteral("Monitors: %1").arg(monitors.size()).toLatin1()))
            << listed.constData();
    }

    // Sets the X resource Xft.dpi, which desktops use to scale.
    void SetDpi(const PrivateDisplay& display, int dpi)
    {
        const QString file = m_home.Path(QStringLiteral("xresources"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1());
        f.close();
        display.Run(QStringLiteral("xrdb"), {QStringLiteral("-merge"), file});
        ASSERT_TRUE(display.Run(QStringLiteral("xrdb"), {QStringLiteral("-query")})
                        .contains(QStringLiteral("Xft.dpi:\t%1").arg(dpi).toLatin1()));
    }

    // openbox as the window manager, so that minimising has a meaning.
    void StartWindowManager(const PrivateDisplay& display)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "needs openbox";
        m_wm = std::make_unique<QProcess>();
        m_wm->setProcessEnvironment(display.Environment());
        m_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(m_wm->waitForStarted(kPatienceMs));
        ASSERT_TRUE(WaitUntil([&] {
            return display.Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains("window id");
        })) << "openbox did not take the screen";
    }

    void SeedPlacement(MonitorHome& home, QPoint topLeft)
    {
        vantrel::WindowPlacement placement;
        placement.normal = QRect(topLeft, kMonitorSize);
        home.Seed(QStringLiteral("Settings/WinPos"), placement.Encode());
    }

    // The monitor's main window (titled "Vantrel") of process `pid`, visible
    // or not: the one with the largest area.
    QByteArray MainWindowOf(const PrivateDisplay& display, qint64 pid) const
    {
        const QByteArray ids = display.XdoTool({QStringLiteral("search"), QStringLiteral("--pid"),
                                                QString::number(pid), QStringLiteral("--name"),
                                                QStringLiteral("^Vantrel$")});
        QByteArray best;
        int bestArea = 0;
        for (const QByteArray& id : ids.split('\n')) {
            if (id.isEmpty())
                continue;
            const QRect r = display.Geometry(id);
            if (r.width() * r.height() > bestArea) {
                bestArea = r.width() * r.height();
                best = id;
            }
        }
        return best;
    }

    bool IsVisible(const PrivateDisplay& display, const QByteArray& id) const
    {
        return display.XdoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("^Vantrel$")})
            .split('\n')
            .contains(id);
    }

    // The window manager's state of the window: "Normal", "Iconic", or empty.
    QByteArray WmState(const PrivateDisplay& display, const QByteArray& id) const
    {
        const QByteArray out = display.Run(QStringLiteral("xprop"),
                                           {QStringLiteral("-id"), QString::fromLatin1(id), QStringLiteral("WM_STATE")});
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("window state: (\\w+)")).match(QString::fromLatin1(out));
        return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
    }

    // Waits for the monitor's visible window; its rectangle in device pixels.
    QRect WaitForWindow(const PrivateDisplay& display, QProcess* monitor)
    {
        QRect r;
        WaitUntil([&] {
            const QByteArray id = MainWindowOf(display, monitor->processId());
            if (id.isEmpty() || !IsVisible(display, id))
                return false;
            r = display.Geometry(id);
            return r.width() >= kMonitorSize.width();
        });
        if (r.isEmpty()) {
            monitor->waitForFinished(1000);
            ADD_FAILURE() << "the monitor's window did not show on " << display.Name().toStdString()
                          << "; its errors: " << monitor->readAllStandardError().constData();
        }
        return r;
    }

    QRect WaitForWindowAt(const PrivateDisplay& display, QProcess* monitor, QPoint expected)
    {
        QRect r;
        WaitUntil([&] {
            r = display.Geometry(MainWindowOf(display, monitor->processId()));
            return r.topLeft() == expected;
        }, 3000);
        return r;
    }

    MonitorHome m_home;
    std::unique_ptr<QProcess> m_wm;
};

// --- two screens ---------------------------------------------------------------

TEST_F(Desktop, ADragCrossesToTheSecondScreenAndSnapsToItsEdges)
{
    PrivateDisplay display;
    StartDisplay(display, QStringLiteral("3840x1080x24"), false);
    SetMonitors(display, {QStringLiteral("1920x1080+0+0"), QStringLiteral("1920x1080+1920+0")});
    SeedPlacement(m_home, QPoint(300, 200));
    QProcess* monitor = m_home.Start(display);
    const QRect frame = WaitForWindow(display, monitor);
    ASSERT_EQ(frame.topLeft(), QPoint(300, 200));

    // Grabbed on the network statistics panel and dropped well inside the
    // second screen: it stays where it was dropped.
    const QPoint grip(90, 150);
    display.Drag(frame.topLeft() + grip, QPoint(2600, 200) + grip);
    EXPECT_EQ(WaitForWindowAt(display, monitor, QPoint(2600, 200)).topLeft(), QPoint(2600, 200));

    // Dropped 10 pixels short of the second screen's right edge: flush with it.
    display.Drag(QPoint(2600, 200) + grip, QPoint(3840 - 184 - 10, 200) + grip);
    EXPECT_EQ(WaitForWindowAt(display, monitor, QPoint(3840 - 184, 200)).topLeft(), QPoint(3840 - 184, 200));

    // Dropped 10 pixels right of the second screen's left edge: flush with
    // that edge, not with the first screen's right one.
    display.Drag(QPoint(3840 - 184, 200) + grip, QPoint(1920 + 10, 200) + grip);
    EXPECT_EQ(WaitForWindowAt(display, monitor, QPoint(1920, 200)).topLeft(), QPoint(1920, 200));
}

TEST_F(Desktop, AStoredPlacementOffEveryScreenComesBackOntoOne)
{
    PrivateDisplay display;
    // The right-hand screen is 600 rows high: below it the X screen goes on,
    // but no monitor shows it.
    StartDisplay(display, QStringLiteral("3840x1080x24"), false);
    SetMonitors(display, {QStringLiteral("1920x1080+0+0"), QStringLiteral("1920x600+1920+0")});
    SeedPlacement(m_home, QPoint(2500, 800));
    QProcess* monitor = m_home.Start(display);
    const QRect frame = WaitForWindow(display, monitor);
    EXPECT_EQ(frame.topLeft(), QPoint(2500, 600 - 425)) << "the window must lie wholly on the right screen";
}

// --- no tray -----------------------------------------------------------------

TEST_F(Desktop, WithoutATrayHideMinimisesAndAHiddenStartShows)
{
    PrivateDisplay display;
    StartDisplay(display, QStringLiteral("1280x1024x24"), false);
    StartWindowManager(display);
    if (IsSkipped() || HasFatalFailure())
        return;
    SeedPlacement(m_home, QPoint(300, 200));
    m_home.Seed(QStringLiteral("Settings/StartMinimized"), 1);

    // Started hidden, where no tray icon could bring it back: it shows.
    QProcess* monitor = m_home.Start(display);
    const QRect frame = WaitForWindow(display, monitor);
    ASSERT_FALSE(frame.isEmpty());
    const QByteArray id = MainWindowOf(display, monitor->processId());

    // The hide button (the middle one of the three at the top right).
    display.Click(frame.topLeft() + QPoint(144 + 6, 2 + 6));
    EXPECT_TRUE(WaitUntil([&] { return WmState(display, id) == "Iconic"; }))
        << "the window manager's state is " << WmState(display, id).constData()
        << ": the monitor must be minimised, not withdrawn";
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

TEST_F(Desktop, ATrayThatAppearsLaterGetsTheIconAndHideUsesIt)
{
    PrivateDisplay display;
    StartDisplay(display, QStringLiteral("1280x1024x24"), false);
    SeedPlacement(m_home, QPoint(300, 200));
    QProcess* monitor = m_home.Start(display);
    const QRect frame = WaitForWindow(display, monitor);
    ASSERT_FALSE(frame.isEmpty());
    const QByteArray id = MainWindowOf(display, monitor->processId());

    QString why;
    ASSERT_TRUE(display.StartTray(&why)) << why.toStdString();
    // Docked in the tray: the icon's window, titled by the monitor.
    EXPECT_TRUE(WaitUntil([&] {
        return !display.XdoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^Vantrel tray icon$")})
                    .isEmpty();
    })) << "no tray icon docked after the tray host appeared";

    // Now the hide button hides: the icon brings it back.
    display.Click(frame.topLeft() + QPoint(144 + 6, 2 + 6));
    EXPECT_TRUE(WaitUntil([&] { return !IsVisible(display, id); }));
}

// --- scaled screens ------------------------------------------------------------

// The monitor at Xft.dpi `dpi`: its window in device pixels, a picture of it,
// and what it logged about texts that did not fit their fields.
struct ScaledRun {
    QRect frame;
    QImage picture;
    QByteArray cutTexts;
};

class ScaledDesktop : public Desktop {
protected:
    ScaledRun RunAt(int dpi)
    {
        ScaledRun run;
        PrivateDisplay display;
        StartDisplay(display, QStringLiteral("1280x1024x24"), false);
        if (HasFatalFailure())
            return run;
        SetDpi(display, dpi);
        MonitorHome home;
        home.SeedNoAlert();
        SeedPlacement(home, QPoint(100, 100));
        home.SetEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantrel.skin.fields.debug=true"));
        QProcess* monitor = home.Start(display);
        run.frame = WaitForWindow(display, monitor);
        if (run.frame.isEmpty())
            return run;
        // Two display ticks, so every field has been drawn with figures.
        QThread::msleep(1500);
        run.picture = display.Screenshot().copy(run.frame);
        monitor->terminate();
        monitor->waitForFinished(kPatienceMs);
        for (const QByteArray& line : monitor->readAllStandardError().split('\n')) {
            if (line.contains("does not fit"))
                run.cutTexts += line + '\n';
        }
        return run;
    }
};

TEST_F(ScaledDesktop, EveryFieldFitsAtOneOneAndAHalfAndTwoTimes)
{
    // 1.5 rounds the skin to 2 (the text is laid out at 1.5).
    const std::map<int, QSize> sizes = {{96, kMonitorSize}, {144, kMonitorSize * 2}, {192, kMonitorSize * 2}};
    for (const auto& [dpi, size] : sizes) {
        const ScaledRun run = RunAt(dpi);
        ASSERT_FALSE(run.frame.isEmpty()) << dpi;
        EXPECT_EQ(run.frame, QRect(QPoint(100, 100), size)) << "at " << dpi << " dpi";
        EXPECT_TRUE(run.cutTexts.isEmpty()) << "at " << dpi << " dpi:\n" << run.cutTexts.constData();
    }
}

// Rectangles of the monitor (scale 1) whose pixels change while it runs or
// hold text: the banner, the graph and the lights, the figures, and the
// captions of the buttons.
QList<QRect> MovingOrTextAreas()
{
    return {
        {10, 10, 162, 60},                                            // banner
        {17, 71 + 64, 126, 50}, {151, 71 + 66, 17, 46},               // graph, send and receive lights
        {24, 71 + 123, 140, 11}, {100, 71 + 138, 57, 12},             // transfer lights, rate
        {112, 71 + 25, 55, 29},                                       // sent, received
        {103, 229 + 31, 66, 29}, {8, 229 + 40, 80, 20},               // test result, speed; speed-test button
        {47, 295 + 25, 122, 12}, {77, 295 + 44, 92, 31}, {58, 295 + 83, 111, 12},  // website panel
        {0, 295 + 60, 75, 20},                                        // URL and hop buttons
        {0, 392, 184, 33},                                            // bottom bar's link buttons
    };
}

TEST_F(ScaledDesktop, TwoTimesIsTheOneTimePictureWithEveryPixelDoubled)
{
    const ScaledRun one = RunAt(96);
    const ScaledRun two = RunAt(192);
    ASSERT_EQ(one.picture.size(), kMonitorSize);
    ASSERT_EQ(two.picture.size(), kMonitorSize * 2);
    const QImage a = one.picture.convertToFormat(QImage::Format_RGB32);
    const QImage b = two.picture.convertToFormat(QImage::Format_RGB32);
    QRegion skip;
    for (const QRect& r : MovingOrTextAreas())
        skip += r;
    // The rounded corners: 6 pixels each way.
    for (const QPoint c : {QPoint(0, 0), QPoint(178, 0), QPoint(0, 419), QPoint(178, 419)})
        skip += QRect(c, QSize(6, 6));
    int compared = 0;
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (skip.contains(QPoint(x, y)))
                continue;
            ++compared;
            const QRgb want = a.pixel(x, y);
            bool same = true;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    same = same && b.pixel(2 * x + dx, 2 * y + dy) == want;
            if (!same && differing++ == 0)
                first = QPoint(x, y);
        }
    }
    EXPECT_GT(compared, 184 * 425 / 2);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels; the first at " << first.x() << "," << first.y();
    if (differing != 0) {
        a.save(QStringLiteral("scaled-1x.png"));
        b.save(QStringLiteral("scaled-2x.png"));
    }
}

// --- Wayland -------------------------------------------------------------------

// The compositor's background: a flat colour (weston's shell otherwise draws a
// gradient) so that the monitor's window is the rectangle of other pixels.
constexpr QRgb kWestonBackground = 0xff203040;

// The figures of the network statistics panel, in the window at scale 1: the
// totals sent and received, and the rate. Nothing else draws there.
const QList<QRect>& FigureAreas()
{
    static const QList<QRect> areas = {{112, 71 + 25, 55, 29}, {100, 71 + 138, 57, 12}};
    return areas;
}

// weston, headless, drawing with pixman so that its screenshooter works
// (--debug lets any client take a screenshot), in a runtime folder of its own.
// The monitor runs in a network namespace of the test's own, linked by a veth
// pair to a second one: traffic between the two moves its figures, and the
// host's interfaces are never touched. The compositor's sockets are files
// (the Wayland socket in XDG_RUNTIME_DIR, Xwayland's in /tmp/.X11-unix), and
// a socket file is reachable from every network namespace; Xwayland's
// abstract socket is not, and the X client library falls back to the file.
class WestonDesktop : public Desktop {
protected:
    void SetUp() override
    {
        // No Xvfb here: weston is the display server.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make network namespaces";
        ASSERT_TRUE(m_home.IsValid());
        m_home.SeedNoAlert();
    }

    void StartWeston(bool xwayland)
    {
        for (const char* tool : {"weston", "weston-screenshooter"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        m_ns = std::make_unique<vantrel::test::NetnsPair>("vtwl");
        ASSERT_TRUE(m_ns->ok) << "could not build the namespaces";
        m_runtime = m_home.Path(QStringLiteral("wl"));
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The shell's panel holds a clock, and by default the shell fades in
        // at start-up and zooms new windows in: pictures taken meanwhile
        // differ over the whole output, monitor or not. No idle time-out
        // either (it blanks the output after 300 s by default).
        const QString config = m_home.Path(QStringLiteral("weston.ini"));
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[core]\nidle-time=0\n"
                                 "[shell]\npanel-position=none\nbackground-color=0x%1\nlocking=false\n"
                                 "startup-animation=none\nanimation=none\nclose-animation=none\n"
                                 "focus-animation=none\n")
                      .arg(kWestonBackground, 8, 16, QLatin1Char('0'))
                      .toLatin1());
        ini.close();
        QStringList args = {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                            QStringLiteral("--socket=") + SocketName(), QStringLiteral("--width=1024"),
                            QStringLiteral("--height=768"), QStringLiteral("--config=") + config,
                            QStringLiteral("--debug")};
        if (xwayland)
            args << QStringLiteral("--xwayland");
        m_weston = std::make_unique<QProcess>();
        m_weston->setProcessEnvironment(Environment());
        m_weston->setProcessChannelMode(QProcess::MergedChannels);
        m_weston->start(QStringLiteral("weston"), args);
        ASSERT_TRUE(m_weston->waitForStarted(kPatienceMs));
        ASSERT_TRUE(WaitUntil([&] {
            // No event loop here: the wait reads what weston wrote.
            m_weston->waitForReadyRead(50);
            m_westonLog += m_weston->readAll();
            return QFileInfo::exists(m_runtime + QLatin1Char('/') + SocketName()) &&
                   (!xwayland || m_westonLog.contains("xserver listening on display"));
        })) << m_westonLog.constData();
        if (xwayland) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("xserver listening on display (:\\d+)"))
                                                  .match(QString::fromLatin1(m_westonLog));
            m_xDisplay = m.captured(1);
            ASSERT_FALSE(m_xDisplay.isEmpty()) << m_westonLog.constData();
        }
        // The shell is up once the output shows its background and nothing
        // else: until then the output is black.
        QImage shot;
        ASSERT_TRUE(WaitUntil([&] {
            shot = Screenshot();
            return !shot.isNull() && WindowIn(shot).isEmpty();
        })) << (shot.isNull() ? "weston-screenshooter gave no picture" : "the shell did not draw its background");
    }

    void TearDown() override
    {
        // The monitor first: it lives in one of the namespaces.
        if (m_monitor && m_monitor->state() != QProcess::NotRunning) {
            m_monitor->kill();
            m_monitor->waitForFinished(5000);
        }
        if (m_ping && m_ping->state() != QProcess::NotRunning) {
            m_ping->kill();
            m_ping->waitForFinished(5000);
        }
        if (m_weston && m_weston->state() != QProcess::NotRunning) {
            m_weston->terminate();
            if (!m_weston->waitForFinished(5000)) {
                m_weston->kill();
                m_weston->waitForFinished(2000);
            }
        }
        m_ns.reset();
        Desktop::TearDown();
    }

    // The single-instance guard keys on the socket's name: one of this
    // process's own, so no other monitor on the machine counts as running.
    static QString SocketName() { return QStringLiteral("wl-vantrel-test-%1").arg(::getpid()); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), SocketName());
        return env;
    }

    // Starts the monitor in namespace "a" (`ip netns exec` keeps the
    // environment and execs the program, so the process is the monitor).
    void StartMonitor()
    {
        QProcessEnvironment env = Environment();
        if (!m_xDisplay.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), m_xDisplay);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.Path(QStringLiteral("data")));
        // Nothing listens there in the namespace: the content fetch fails at once.
        env.insert(QStringLiteral("VANTREL_CONTENT_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("VANTREL_TRACE_PROBE"), QStringLiteral("none"));
        m_monitor = std::make_unique<QProcess>();
        m_monitor->setProcessEnvironment(env);
        m_monitor->setWorkingDirectory(m_home.Path(QString()));
        m_monitor->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                                QString::fromStdString(m_ns->a), qEnvironmentVariable("VANTREL_EXE")});
        ASSERT_TRUE(m_monitor->waitForStarted(kPatienceMs));
    }

    // The compositor's whole output.
    QImage Screenshot()
    {
        const QString dir = m_home.Path(QStringLiteral("shots"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QProcess shooter;
        shooter.setProcessEnvironment(Environment());
        shooter.setWorkingDirectory(dir);
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(10000)) {
            shooter.kill();
            shooter.waitForFinished();
        }
        const QStringList shots = QDir(dir).entryList({QStringLiteral("*.png")});
        return shots.isEmpty() ? QImage() : QImage(dir + QLatin1Char('/') + shots.front());
    }

    // The background, or the background darkened by at most half towards
    // black: the shadow that weston draws around an X window.
    static bool IsBackground(QRgb pixel)
    {
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        const int br = qRed(kWestonBackground), bg = qGreen(kWestonBackground), bb = qBlue(kWestonBackground);
        if (b > bb || 2 * b < bb)
            return false;
        // Each channel scaled by the same factor, give or take rounding.
        return std::abs(r * bb - br * b) <= 2 * bb && std::abs(g * bb - bg * b) <= 2 * bb;
    }

    // The bounding rectangle of the pixels that are not the background.
    static QRect WindowIn(const QImage& shot)
    {
        const QImage image = shot.convertToFormat(QImage::Format_RGB32);
        int left = image.width(), top = image.height(), right = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (!IsBackground(row[x])) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // The monitor's window: around an X window weston draws a frame, a
    // one-pixel border (and the shadow that IsBackground passes over).
    QRect MonitorIn(const QImage& shot) const
    {
        const QRect r = WindowIn(shot);
        return m_xDisplay.isEmpty() || r.isEmpty() ? r : r.adjusted(1, 1, -1, -1);
    }

    // Waits until the monitor's window shows, whole and alone on the output;
    // its rectangle, empty when it did not show.
    QRect WaitForTheMonitor()
    {
        QRect window;
        WaitUntil([&] { return (window = MonitorIn(Screenshot())).size() == kMonitorSize; });
        if (window.size() == kMonitorSize)
            return window;
        m_monitor->waitForFinished(1000);
        Screenshot().save(QStringLiteral("weston-output.png"));
        ADD_FAILURE() << "the monitor's window did not show (other pixels: " << ::testing::PrintToString(window)
                      << "); its errors: " << m_monitor->readAllStandardError().constData();
        return {};
    }

    // The figures of the network statistics panel of the window at `window`.
    QImage Figures(const QRect& window)
    {
        const QImage shot = Screenshot().convertToFormat(QImage::Format_RGB32);
        QImage figures(QSize(64, 29 + 12), QImage::Format_RGB32);
        figures.fill(Qt::black);
        QPainter p(&figures);
        int y = 0;
        for (const QRect& area : FigureAreas()) {
            p.drawImage(QPoint(0, y), shot.copy(area.translated(window.topLeft())));
            y += area.height();
        }
        return figures;
    }

    // Echo requests out of the monitor's namespace and replies back in, 1 kB
    // each 50 ms (some 40 kB/s each way) for 30 s at most.
    void StartTraffic()
    {
        m_ping = std::make_unique<QProcess>();
        m_ping->start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromStdString(m_ns->a),
                       QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("600"),
                       QStringLiteral("-w"), QStringLiteral("30"), QStringLiteral("-i"), QStringLiteral("0.05"),
                       QStringLiteral("-s"), QStringLiteral("1000"), QStringLiteral("10.199.2.1")});
        ASSERT_TRUE(m_ping->waitForStarted(kPatienceMs));
    }

    // The monitor shows, and while traffic flows its figures change from one
    // picture to the next, again and again: a window drawn once and never
    // again changes at most once.
    void ExpectTheMonitorShowsAndItsFiguresUpdate()
    {
        StartMonitor();
        if (HasFatalFailure())
            return;
        const QRect window = WaitForTheMonitor();
        ASSERT_FALSE(window.isEmpty());
        StartTraffic();
        if (HasFatalFailure())
            return;
        QImage previous = Figures(window);
        int changes = 0;
        WaitUntil([&] {
            QThread::msleep(700);
            const QImage now = Figures(window);
            changes += now != previous;
            previous = now;
            return changes >= 3;
        });
        EXPECT_GE(changes, 3) << "the figures of the network statistics panel did not keep changing";
        if (changes < 3)
            previous.save(QStringLiteral("weston-figures.png"));
        EXPECT_EQ(MonitorIn(Screenshot()), window) << "the window moved or another one showed";
        EXPECT_EQ(m_monitor->state(), QProcess::Running);
    }

    // Ends the monitor as a logout does; what it wrote on standard error.
    QByteArray EndTheMonitor()
    {
        m_monitor->terminate();
        EXPECT_TRUE(m_monitor->waitForFinished(kPatienceMs)) << "the monitor did not end";
        EXPECT_EQ(m_monitor->exitStatus(), QProcess::NormalExit);
        return m_monitor->readAllStandardError();
    }

    std::unique_ptr<vantrel::test::NetnsPair> m_ns;
    QString m_runtime;
    QString m_xDisplay;
    QByteArray m_westonLog;
    std::unique_ptr<QProcess> m_weston;
    std::unique_ptr<QProcess> m_monitor;
    std::unique_ptr<QProcess> m_ping;
};

TEST_F(WestonDesktop, WithoutXwaylandItRunsAsAWaylandWindowAndSaysSo)
{
    StartWeston(false);
    if (IsSkipped() || HasFatalFailure())
        return;
    ExpectTheMonitorShowsAndItsFiguresUpdate();
    const QByteArray errors = EndTheMonitor();
    EXPECT_EQ(errors.count("running as a Wayland window"), 1) << errors.constData();
}

TEST_F(WestonDesktop, WithXwaylandItRunsThroughX)
{
    StartWeston(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    ExpectTheMonitorShowsAndItsFiguresUpdate();
    EXPECT_FALSE(EndTheMonitor().contains("running as a Wayland window"));
}

}  // namespace
