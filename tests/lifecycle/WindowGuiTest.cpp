// The real monitor's window: the panels' tooltip on an inactive monitor, a
// press on the banner that never drags, and the OEM file's captions on both
// link buttons.
#include "MonitorOnDisplay.h"
#include "app/WindowPlacement.h"

#include <QTemporaryDir>

#include <csignal>

namespace {

using vantrel::test::kPatienceMs;
using vantrel::test::WaitUntil;

class MonitorWindow : public vantrel::test::MonitorOnDisplayTest {
protected:
    void SetUp() override
    {
        MonitorOnDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_home.SeedNoAlert();
        vantrel::WindowPlacement placement;
        placement.normal = QRect(QPoint(300, 200), QPoint(300 + 184, 200 + 425));
        m_home.Seed(QStringLiteral("Settings/WinPos"), placement.Encode());
    }

    // The visible windows of `pid` whose type is a tooltip.
    int VisibleToolTips(qint64 pid) const
    {
        const QByteArray ids = m_display.XdoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(pid)});
        int tips = 0;
        for (const QByteArray& id : ids.split('\n')) {
            if (id.isEmpty())
                continue;
            const QByteArray type = m_display.Run(QStringLiteral("xprop"),
                                                  {QStringLiteral("-id"), QString::fromLatin1(id),
                                                   QStringLiteral("_NET_WM_WINDOW_TYPE")});
            if (type.contains("_NET_WM_WINDOW_TYPE_TOOLTIP"))
                ++tips;
        }
        return tips;
    }
};

TEST_F(MonitorWindow, PanelToolTipShowsWhileTheMonitorIsNotActive)
{
    QProcess* monitor = m_home.Start(m_display);
    const QRect frame = WaitForMonitorRect(monitor);
    ASSERT_FALSE(frame.isEmpty());
    // The keyboard focus goes to the root window: no window of the monitor
    // is active.
    // "xwininfo: Window id: 0x2a3 (the root window) (has no name)"
    const QRegularExpression rootLine(QStringLiteral("Window id: (0x[0-9a-f]+)"));
    const QByteArray root =
        rootLine.match(QString::fromLatin1(m_display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")})))
            .captured(1)
            .toLatin1();
    ASSERT_FALSE(root.isEmpty());
    m_display.XdoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(root)});
    ASSERT_NE(m_display.XdoTool({QStringLiteral("getwindowfocus")}), m_display.Monitor());

    // The pointer rests on the network statistics panel.
    m_display.MoveTo(frame.topLeft() + QPoint(90, 150));
    m_display.MoveTo(frame.topLeft() + QPoint(92, 152));
    EXPECT_TRUE(WaitUntil([&] { return VisibleToolTips(monitor->processId()) > 0; }))
        << "no tooltip on the inactive monitor";
}

TEST_F(MonitorWindow, PressOnTheBannerNeverDragsButThePanelSurfaceDoes)
{
    QProcess* monitor = m_home.Start(m_display);
    const QRect frame = WaitForMonitorRect(monitor);
    ASSERT_EQ(frame.topLeft(), QPoint(300, 200));

    // Pressed on the banner (10..172 x 10..70 of the top bar), released 40
    // pixels right and down.
    m_display.Drag(frame.topLeft() + QPoint(60, 40), frame.topLeft() + QPoint(100, 80));
    // Then 100 pixels right and down by the network statistics panel's surface
    // (its rows 71 to 228), pressed where that panel is whether or not the
    // first gesture moved the monitor. The drags are handled in order: where
    // the monitor ends shows what the first one did.
    m_display.Drag(frame.topLeft() + QPoint(130, 190), frame.topLeft() + QPoint(230, 290));
    const QPoint expected = frame.topLeft() + QPoint(100, 100);
    QPoint last;
    EXPECT_TRUE(WaitUntil([&] {
        last = m_display.Geometry(m_display.Monitor()).topLeft();
        return last == expected;
    })) << "the monitor ended at (" << last.x() << ", " << last.y() << "), expected ("
        << expected.x() << ", " << expected.y() << ")";
}

// The bottom bar's two link buttons as the screen shows them.
struct LinkButtons {
    QImage left;
    QImage right;
};

class OemCaptions : public MonitorWindow {
protected:
    LinkButtons RunWithOemFile(const QByteArray& contents)
    {
        QTemporaryDir programFolder;
        EXPECT_TRUE(programFolder.isValid());
        QFile oem(programFolder.filePath(QStringLiteral("OEM.ID")));
        EXPECT_TRUE(oem.open(QIODevice::WriteOnly));
        oem.write(contents);
        oem.close();
        m_home.SetEnv(QStringLiteral("VANTREL_PROGRAM_FOLDER"), programFolder.path());

        QProcess* monitor = m_home.Start(m_display);
        const QRect frame = WaitForMonitorRect(monitor);
        // Bottom bar: the last 33 rows; buttons 73 x 17 at (15, 4) and (95, 4).
        const QPoint bar = frame.topLeft() + QPoint(0, frame.height() - 33);
        const auto grab = [&] {
            const QImage shot = m_display.Screenshot();
            return LinkButtons{shot.copy(QRect(bar + QPoint(15, 4), QSize(73, 17))),
                               shot.copy(QRect(bar + QPoint(95, 4), QSize(73, 17)))};
        };
        // Painted once two pictures in a row agree.
        LinkButtons shown = grab();
        EXPECT_TRUE(WaitUntil([&] {
            const LinkButtons again = grab();
            const bool same = again.left == shown.left && again.right == shown.right;
            shown = again;
            return same && !shown.left.isNull();
        }));
        ::kill(static_cast<pid_t>(monitor->processId()), SIGKILL);
        monitor->waitForFinished(kPatienceMs);
        EXPECT_TRUE(WaitUntil([&] { return m_display.Monitor().isEmpty(); }));
        return shown;
    }
};

TEST_F(OemCaptions, TheFilesCaptionsShowOnBothLinkButtons)
{
    // Two distributors' files that differ only in the captions.
    const LinkButtons one = RunWithOemFile(
        "7\nPartner\nhttp://127.0.0.1:1/right\nZebra\nhttp://127.0.0.1:1/left\n");
    const LinkButtons two = RunWithOemFile(
        "7\nOther\nhttp://127.0.0.1:1/right\nQuokka\nhttp://127.0.0.1:1/left\n");
    ASSERT_FALSE(one.left.isNull());
    ASSERT_FALSE(two.left.isNull());
    EXPECT_NE(one.right, two.right) << "the right button does not show the file's caption";
    EXPECT_NE(one.left, two.left) << "the left button does not show the file's caption";
}

}  // namespace
