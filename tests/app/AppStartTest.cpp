// The real monitor under the test's own X server: one instance per user, the
// optimization alert of a first start, the data folder.
#include "QtPrinters.h"
#include "RealMonitor.h"
#include "app/WindowPlacement.h"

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

}  // namespace
