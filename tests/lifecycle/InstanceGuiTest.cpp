// The real monitor and its one-instance rule: one monitor per user and
// display, and a second start that comes while the first is still starting.
#include "MonitorOnDisplay.h"
#include "app/WindowPlacement.h"
#include "platform/SingleInstance.h"

namespace {

using vantrel::test::kPatienceMs;
using vantrel::test::MonitorHome;
using vantrel::test::PrivateDisplay;
using vantrel::test::WaitUntil;

// A window placed before (a stored placement lets "StartMinimized" start
// hidden), at (300, 200).
void SeedPlacement(const MonitorHome& home, int startMinimized)
{
    vantrel::WindowPlacement placement;
    placement.normal = QRect(QPoint(300, 200), QPoint(300 + 184, 200 + 425));
    home.Seed(QStringLiteral("Settings/WinPos"), placement.Encode());
    home.Seed(QStringLiteral("Settings/StartMinimized"), startMinimized);
}

// A second start on `display`: it must end at once with status 0.
void SecondStart(MonitorHome& home, const PrivateDisplay& display)
{
    QProcess* second = home.Start(display);
    ASSERT_TRUE(second->waitForFinished(kPatienceMs)) << "a second start kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().constData();
}

// The top bar's hide button (12 x 12 at (144, 2)).
void HideToTray(const PrivateDisplay& display)
{
    const QByteArray id = display.WaitForMonitor();
    ASSERT_FALSE(id.isEmpty());
    display.Click(display.Geometry(id).topLeft() + QPoint(150, 8));
    ASSERT_TRUE(WaitUntil([&] { return display.Monitor().isEmpty(); }))
        << "the hide button did not hide the monitor on " << display.Name().toStdString();
}

TEST(InstancePerDisplay, EachDisplayHasItsOwnMonitorAndASecondStartRaisesItsOwn)
{
    if (!PrivateDisplay::Available())
        GTEST_SKIP() << "needs Xvfb";
    PrivateDisplay a, b;
    QString why;
    // Each with a tray: the hide button hides to the tray only where a tray
    // can bring the monitor back.
    ASSERT_TRUE(a.Start(true, &why)) << why.toStdString();
    ASSERT_TRUE(b.Start(true, &why)) << why.toStdString();
    MonitorHome home;  // one user: the same settings for both sessions
    ASSERT_TRUE(home.IsValid());
    home.SeedNoAlert();
    SeedPlacement(home, /*startMinimized=*/0);

    QProcess* onA = home.Start(a);
    ASSERT_FALSE(a.WaitForMonitor().isEmpty());
    QProcess* onB = home.Start(b);
    ASSERT_FALSE(b.WaitForMonitor().isEmpty())
        << "no monitor of its own on the second display; the start ended with "
        << onB->exitCode();
    EXPECT_EQ(onA->state(), QProcess::Running);
    EXPECT_EQ(onB->state(), QProcess::Running);

    // Both hidden; a second start on A brings back A's window only.
    HideToTray(a);
    HideToTray(b);
    SecondStart(home, a);
    EXPECT_FALSE(a.WaitForMonitor().isEmpty()) << "the second start on A did not raise A's monitor";
    EXPECT_TRUE(b.Monitor().isEmpty()) << "the second start on A raised B's monitor";

    SecondStart(home, b);
    EXPECT_FALSE(b.WaitForMonitor().isEmpty()) << "the second start on B did not raise B's monitor";
    EXPECT_EQ(onA->state(), QProcess::Running);
    EXPECT_EQ(onB->state(), QProcess::Running);
}

class SecondStartDuringStartUp : public vantrel::test::MonitorOnDisplayTest {};

TEST_F(SecondStartDuringStartUp, RequestDuringTheAlertShowsTheWindowOnceItExists)
{
    // Started hidden, and 40 days after the last alert: the alert comes first.
    SeedPlacement(m_home, /*startMinimized=*/1);
    m_home.Seed(QStringLiteral("Settings/LastTimeAsked"),
                vantrel::test::SecondsSinceEpoch() - 40 * 86400);
    QProcess* first = m_home.Start(m_display);
    QByteArray alert;
    ASSERT_TRUE(WaitUntil([&] {
        const auto ids = m_display.VisibleWindows(QStringLiteral("Optimization Alert!"));
        alert = ids.isEmpty() ? QByteArray() : ids.first();
        return !alert.isEmpty();
    })) << "no optimization alert";

    SecondStart(m_home, m_display);

    // Answer No; the window that would have stayed hidden comes forward.
    m_display.XdoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                       QString::fromLatin1(alert)});
    m_display.XdoTool({QStringLiteral("key"), QStringLiteral("--window"),
                       QString::fromLatin1(alert), QStringLiteral("Escape")});
    ASSERT_TRUE(WaitUntil([&] { return m_display.VisibleWindows(QStringLiteral("Optimization Alert!")).isEmpty(); }));
    EXPECT_FALSE(m_display.WaitForMonitor().isEmpty())
        << "the second start's request made during the alert was lost";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Another local user takes the monitor's name on this display first and
// answers anyone (a probe run as "nobody" through setpriv): the monitor
// starts all the same.
class OtherUser : public vantrel::test::MonitorOnDisplayTest {};

TEST_F(OtherUser, ListenerOfAnotherUserDoesNotKeepTheMonitorFromStarting)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    const QString name = vantrel::SingleInstance::DefaultName(
        vantrel::SingleInstance::DisplayKey(QStringLiteral("xcb"), m_display.Name(), QString()));
    QProcess squatter;
    squatter.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), qEnvironmentVariable("PROBE"),
                    QStringLiteral("--squat"), name, QString::number(kPatienceMs)});
    ASSERT_TRUE(squatter.waitForReadyRead(kPatienceMs))
        << "the listener did not run as nobody: " << squatter.readAllStandardError().constData();
    ASSERT_TRUE(squatter.readAllStandardOutput().startsWith("listening"));

    m_home.SeedNoAlert();
    QProcess* monitor = m_home.Start(m_display);
    EXPECT_FALSE(m_display.WaitForMonitor().isEmpty()) << "the monitor did not start";
    EXPECT_EQ(monitor->state(), QProcess::Running);
    monitor->setReadChannel(QProcess::StandardError);
    QByteArray said;
    EXPECT_TRUE(WaitUntil([&] {
        monitor->waitForReadyRead(50);
        said += monitor->readAllStandardError();
        return said.contains("is taken by another user (uid 65534)");
    })) << "the monitor did not say why it runs without the one-instance guard: "
        << said.constData();
    EXPECT_EQ(squatter.state(), QProcess::Running);
    squatter.kill();
    squatter.waitForFinished();
}

}  // namespace
