// The real monitor's end: the termination signals close it as Exit does, the
// placement and folded panels are stored as soon as they change, and Exit
// ends the program also while a worker's message box waits for an answer.
#include "MonitorOnDisplay.h"
#include "app/WindowPlacement.h"

#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <optional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using vantrel::test::kPatienceMs;
using vantrel::test::WaitUntil;

std::optional<vantrel::WindowPlacement> StoredPlacement(const vantrel::test::MonitorHome& home)
{
    const QVariant v = home.Stored(QStringLiteral("Settings/WinPos"));
    if (!v.isValid())
        return std::nullopt;
    return vantrel::WindowPlacement::Decode(v.toByteArray());
}

void ExpectCleanExit(QProcess* monitor)
{
    ASSERT_TRUE(monitor->waitForFinished(kPatienceMs)) << "the monitor did not end";
    EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(monitor->exitCode(), 0) << monitor->readAllStandardError().constData();
}

class CloseBySignal : public vantrel::test::MonitorOnDisplayTest,
                      public ::testing::WithParamInterface<int> {};

TEST_P(CloseBySignal, ClosesAsExitDoesAndStoresThePlacement)
{
    // A first run: no stored placement, so the window opens at (0, 0) and
    // only the close can write one.
    m_home.SeedNoAlert();
    QProcess* monitor = m_home.Start(m_display);
    ASSERT_FALSE(m_display.WaitForMonitor().isEmpty());
    ASSERT_FALSE(StoredPlacement(m_home).has_value());

    ASSERT_EQ(::kill(static_cast<pid_t>(monitor->processId()), GetParam()), 0);
    ExpectCleanExit(monitor);
    const auto placement = StoredPlacement(m_home);
    ASSERT_TRUE(placement.has_value()) << "no placement stored";
    EXPECT_EQ(placement->normal.topLeft(), QPoint(0, 0));
    EXPECT_EQ(placement->showCmd, vantrel::WindowPlacement::kShowNormal);
}

INSTANTIATE_TEST_SUITE_P(TermIntHup, CloseBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class CloseDuringStartUp : public vantrel::test::MonitorOnDisplayTest {};

TEST_F(CloseDuringStartUp, SignalDuringTheOptimizationAlertEndsTheStart)
{
    // 40 days after the last alert: it comes before the window.
    m_home.Seed(QStringLiteral("Settings/LastTimeAsked"),
                vantrel::test::SecondsSinceEpoch() - 40 * 86400);
    QProcess* monitor = m_home.Start(m_display);
    ASSERT_TRUE(WaitUntil([&] {
        return !m_display.VisibleWindows(QStringLiteral("Optimization Alert!")).isEmpty();
    })) << "no optimization alert";
    ASSERT_EQ(::kill(static_cast<pid_t>(monitor->processId()), SIGTERM), 0);
    ExpectCleanExit(monitor);
    EXPECT_TRUE(m_display.Monitor().isEmpty());
}

// The settings folder on a small file system of its own that is full when
// the close stores the placement: the write fails, and the close must not
// wait for anyone to read about it.
class CloseOnAFullDisk : public vantrel::test::MonitorOnDisplayTest {
protected:
    void TearDown() override
    {
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    }
    // Writes until the file system refuses (ENOSPC); bounded at 1 MiB, 16
    // times the size given to the mount.
    static bool FillUp(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(4096, 'x');
        bool full = false;
        for (int i = 0; i < 256 && !full; ++i)
            full = ::write(fd, chunk.constData(), std::size_t(chunk.size())) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    QString m_mounted;
};

TEST_F(CloseOnAFullDisk, SignalEndsTheProgramAndTheFailureGoesToTheLog)
{
    const QString folder = QFileInfo(m_home.SettingsFile()).path();
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << std::strerror(errno);
    m_mounted = folder;
    m_home.SeedNoAlert();
    QProcess* monitor = m_home.Start(m_display);
    ASSERT_FALSE(WaitForMonitorRect(monitor).isEmpty());
    ASSERT_TRUE(FillUp(folder + QStringLiteral("/filler"))) << "the file system did not fill up";

    ASSERT_EQ(::kill(static_cast<pid_t>(monitor->processId()), SIGTERM), 0);
    ExpectCleanExit(monitor);
    const QByteArray log = monitor->readAllStandardError();
    EXPECT_TRUE(log.contains("settings cannot be stored")) << log.constData();
}

class StateStoredOnChange : public vantrel::test::MonitorOnDisplayTest {};

TEST_F(StateStoredOnChange, EndOfADragAndAFoldAreStoredWhileTheMonitorRuns)
{
    m_home.SeedNoAlert();
    vantrel::WindowPlacement seeded;
    seeded.normal = QRect(QPoint(300, 200), QPoint(300 + 184, 200 + 425));
    m_home.Seed(QStringLiteral("Settings/WinPos"), seeded.Encode());
    QProcess* monitor = m_home.Start(m_display);
    const QRect before = WaitForMonitorRect(monitor);
    ASSERT_EQ(before.topLeft(), QPoint(300, 200));

    // Drag by the network statistics panel's surface (its rows 71 to 228).
    m_display.Drag(before.topLeft() + QPoint(90, 150), before.topLeft() + QPoint(150, 230));
    const QPoint moved = before.topLeft() + QPoint(60, 80);
    ASSERT_TRUE(WaitUntil([&] { return m_display.Geometry(m_display.Monitor()).topLeft() == moved; }))
        << "the drag did not move the monitor";
    EXPECT_TRUE(WaitUntil([&] {
        const auto p = StoredPlacement(m_home);
        return p && p->normal.topLeft() == moved;
    })) << "the end of the drag stored no placement";

    // Fold the same panel with its arrow (10 x 17 at (12, 3) of the panel).
    m_display.Click(moved + QPoint(17, 71 + 11));
    EXPECT_TRUE(WaitUntil([&] {
        return m_home.Stored(QStringLiteral("Settings/MinNetStats")).toInt() == 1;
    })) << "the fold was not stored";
    ASSERT_TRUE(WaitUntil([&] { return m_display.Geometry(m_display.Monitor()).height() == 425 - 158 + 21; }));
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

// A worker's message box: the statistics thread on the SNMP back end whose
// agent is a loopback UDP port that never answers reports "SNMP Error".
class ExitWhileABoxIsOpen : public vantrel::test::MonitorOnDisplayTest,
                            public ::testing::WithParamInterface<const char*> {
protected:
    bool WantsTray() const override { return true; }

    void SetUp() override
    {
        MonitorOnDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_silentAgent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(m_silentAgent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::getsockname(m_silentAgent, reinterpret_cast<sockaddr*>(&a), &len), 0);
        m_home.SetEnv(QStringLiteral("VANTREL_MIB_BACKEND"), QStringLiteral("snmp"));
        m_home.SetEnv(QStringLiteral("VANTREL_SNMP_AGENT"),
                      QStringLiteral("127.0.0.1:%1").arg(ntohs(a.sin_port)));
        m_home.SeedNoAlert();
    }
    void TearDown() override
    {
        if (m_silentAgent >= 0)
            ::close(m_silentAgent);
    }

    // The box: a visible "Vantrel" window other than the monitor.
    QByteArray Box() const
    {
        for (const QByteArray& id : m_display.VisibleWindows(QStringLiteral("Vantrel"))) {
            if (m_display.Geometry(id).width() != 184)
                return id;
        }
        return {};
    }

    // The tray icon docked in trayer.
    QRect TrayIcon() const
    {
        const QByteArray id = m_display.XdoTool({QStringLiteral("search"), QStringLiteral("--name"),
                                                 QStringLiteral("^Vantrel tray icon$")});
        return id.isEmpty() ? QRect() : m_display.Geometry(id.split('\n').first());
    }

    int m_silentAgent = -1;
};

TEST_P(ExitWhileABoxIsOpen, EndsTheProgram)
{
    const QString way = QString::fromLatin1(GetParam());
    QProcess* monitor = m_home.Start(m_display);
    const QRect frame = WaitForMonitorRect(monitor);
    ASSERT_TRUE(WaitUntil([&] { return !Box().isEmpty(); })) << "no SNMP error box came up";

    // A menu is open once the monitor shows one window more than before.
    const auto windowsOfMonitor = [&] {
        const QByteArray ids = m_display.XdoTool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(monitor->processId())});
        return ids.isEmpty() ? 0 : static_cast<int>(ids.count('\n')) + 1;
    };
    const auto chooseExitFromMenuAt = [&](QPoint at) {
        const int before = windowsOfMonitor();
        m_display.Click(at, 3);
        ASSERT_TRUE(WaitUntil([&] { return windowsOfMonitor() > before; })) << "no menu opened";
        m_display.XdoTool({QStringLiteral("key"), QStringLiteral("x")});
    };

    if (way == QLatin1String("close-button")) {
        m_display.Click(frame.topLeft() + QPoint(166, 8));
    } else if (way == QLatin1String("menu")) {
        chooseExitFromMenuAt(frame.topLeft() + QPoint(90, 250));
    } else if (way == QLatin1String("tray")) {
        QRect icon;
        ASSERT_TRUE(WaitUntil([&] { return !(icon = TrayIcon()).isEmpty(); })) << "no tray icon";
        chooseExitFromMenuAt(icon.center());
    } else {
        ASSERT_EQ(::kill(static_cast<pid_t>(monitor->processId()), SIGTERM), 0);
    }
    ExpectCleanExit(monitor);
    EXPECT_TRUE(StoredPlacement(m_home).has_value()) << "the close did not run: no placement";
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitWhileABoxIsOpen,
                         ::testing::Values("close-button", "menu", "tray", "sigterm"),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& c : s)
                                 if (c == '-') c = '_';
                             return s;
                         });

}  // namespace
