// The real monitor under the test's own X server: one instance per user, the
// optimization alert of a first start, the data folder.
#include "QtPrinters.h"
#include "RealMonitor.h"
#include "app/WindowPlacement.h"

#include <QFile>

namespace {

using vantrel::test::WaitForWindows;
using vantrel::test::XdoTool;

QByteArray WaitForWindow(const QString& title, int timeoutMs)
{
    const auto ids = WaitForWindows(title, timeoutMs);
    return ids.isEmpty() ? QByteArray() : ids.first();
}

class AppStart : public vantrel::test::RealMonitorTest {
protected:
    AppStart() { m_ownNetwork = true; }
    // A user who saw the alert a moment ago and whose window was placed
    // before (a stored placement is what lets "StartMinimized" start hidden).
    void SeedSettings(int startMinimized)
    {
        vantrel::WindowPlacement placement;
        placement.normal = QRect(QPoint(40, 30), QPoint(40 + 184, 30 + 425));
        SeedNoAlert();
        Seed(QStringLiteral("Settings/StartMinimized"), startMinimized);
        Seed(QStringLiteral("Settings/WinPos"), placement.Encode());
    }
};

TEST_F(AppStart, FirstStartShowsTheAlertAndStoresTheTime)
{
    QProcess* monitor = Start();
    const QByteArray alert = WaitForWindow(QStringLiteral("Optimization Alert!"), 30000);
    ASSERT_FALSE(alert.isEmpty()) << "no alert window appeared";

    // The time is stored before the alert is answered, in the native file.
    QSettings stored(SettingsFile(), QSettings::IniFormat);
    const qlonglong last = stored.value(QStringLiteral("Settings/LastTimeAsked")).toLongLong();
    EXPECT_NEAR(static_cast<double>(last),
                static_cast<double>(vantrel::test::SecondsSinceEpoch()), 30.0);

    // Answer No (Escape): the monitor goes on to its main window.
    // Qt gives the alert the keyboard focus itself (there is no window manager).
    XdoTool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_FALSE(WaitForWindow(QStringLiteral("Vantrel"), 30000).isEmpty());
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

TEST_F(AppStart, SecondStartRaisesTheFirstAndEnds)
{
    if (!vantrel::test::HasTrayHost())
        GTEST_SKIP() << "no tray host: a hidden start cannot be told from one that has not ended";
    SeedSettings(/*startMinimized=*/1);
    QProcess* first = Start();
    // Started hidden: the tray icon, the last step of start-up, docks, and
    // no window shows.
    ASSERT_FALSE(vantrel::test::DockedTrayIcon(30000).isEmpty()) << "no tray icon";
    ASSERT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(vantrel::test::FindMonitor(0).isEmpty()) << "the window showed at a hidden start";

    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // The first one is still there, and now shows its window.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(vantrel::test::FindMonitor(30000).isEmpty());
}

// The HTTP library runs in a helper process, the SNMP library loads only for
// the SNMP back end, the suffix list only for WhoIs, libjpeg only for a
// report, the skin's pictures are read by their own format's reader (not by
// asking every image plugin), and the single-instance socket needs no Qt
// Network: a monitor on the kernel's tables maps none of them, nor the TLS
// libraries they would bring.
TEST_F(AppStart, AnIdleMonitorMapsOnlyTheLibrariesItUses)
{
    SeedSettings(/*startMinimized=*/0);
    Start();
    const QByteArray window = vantrel::test::FindMonitor(30000);
    ASSERT_FALSE(window.isEmpty()) << "no monitor window";
    const QByteArray pid = XdoTool({QStringLiteral("getwindowpid"), QString::fromLatin1(window)});
    ASSERT_FALSE(pid.isEmpty());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(QString::fromLatin1(pid)));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly)) << maps.errorString().toStdString();
    const QByteArray mapped = maps.readAll();
    ASSERT_TRUE(mapped.contains("libQt6Widgets")) << "not the monitor's maps";
    for (const char* library : {"libcurl", "libnetsnmp", "libssl", "libcrypto", "libgnutls",
                                "libQt6Network", "libpsl", "libjpeg", "/imageformats/"})
        EXPECT_FALSE(mapped.contains(library)) << library << " is mapped";
}

TEST_F(AppStart, DataFolderBecomesTheCurrentDirectory)
{
    SeedSettings(0);
    QProcess* monitor = Start({QStringLiteral("--data-folder")});
    ASSERT_FALSE(WaitForWindow(QStringLiteral("Vantrel"), 30000).isEmpty());
    const QString expected = m_home.filePath(QStringLiteral("data/vantrel"));
    EXPECT_TRUE(QFileInfo(expected).isDir());
    const QString cwd =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(monitor->processId())).symLinkTarget();
    EXPECT_EQ(QFileInfo(cwd).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
}

// A monitor that a test runs in a network namespace of its own reaches no X
// server but the test's. Here its DISPLAY names another X server of the
// machine (a second Xvfb): it must find none there and end, showing nothing.
TEST_F(AppStart, InItsOwnNetworkTheMonitorReachesOnlyTheTestsXServer)
{
    if (m_ownNetns.empty())
        GTEST_SKIP() << "needs root for a network namespace";
    QProcess other;
    other.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                         QStringLiteral("-noreset")});
    QByteArray number;
    ASSERT_TRUE(vantrel::test::WaitUntil(
        [&] {
            other.waitForReadyRead(50);
            number += other.readAllStandardOutput();
            return number.contains('\n') || other.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(number.contains('\n')) << "the second Xvfb did not start";
    const QString otherDisplay = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    auto onOther = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), otherDisplay);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput().trimmed();
    };
    ASSERT_FALSE(onOther({QStringLiteral("getdisplaygeometry")}).isEmpty()) << "the second Xvfb does not answer";

    SeedSettings(0);
    m_env.insert(QStringLiteral("DISPLAY"), otherDisplay);
    QProcess* monitor = Start();
    // Without an X server it ends at once; the bound only guards against the
    // fault, a monitor running on the other server.
    EXPECT_TRUE(monitor->waitForFinished(30000)) << "the monitor runs: it reached another X server";
    EXPECT_TRUE(onOther({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Vantrel")}).isEmpty())
        << "the monitor drew on another X server";
    other.kill();
    other.waitForFinished(5000);
}

}  // namespace
