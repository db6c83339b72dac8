// The Options and About commands under the test's X server: chosen from the
// context menu with real X input (xdotool), in a main window made in this
// process so the sheet's tabs can be read; and the real monitor, started in
// its data folder, which it stocks with the server lists.
#include "FakeStatThreads.h"
#include "OptionsTestSupport.h"
#include "QtPrinters.h"
#include "RealMonitor.h"
#include "app/CMainFrame.h"
#include "monitor/FakeMib.h"
#include "options/COptionsSheet.h"
#include "skin/CWebStatsWnd.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct SheetSeen {
    QStringList titles;
    bool helpShown = false;
};

class OptionsXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        PrivateHome();
        static int argc = 1;
        static char name[] = "test_options_xvfb";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "xcb");
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override
    {
        if (!s_app)
            GTEST_SKIP() << "needs an X display (tests/run-with-display.sh provides one)";
    }

    // Right-clicks the website panel, presses `key` in the menu and reads the
    // sheet that opens; then closes it. Every step has a deadline.
    std::optional<SheetSeen> ChooseFromMenu(CMainFrame& frame, const char* key)
    {
        const QPoint at = frame.WebStats()->mapToGlobal(frame.WebStats()->rect().center());
        std::optional<SheetSeen> seen;
        int step = 0;
        QProcess xdotool;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > 20000) {
                // Out of time: close whatever is open so the test ends.
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                        d->reject();
                step = 3;
                return;
            }
            if (xdotool.state() != QProcess::NotRunning)
                return;
            if (step == 0) {
                xdotool.start(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                               QStringLiteral("click"), QStringLiteral("3")});
                step = 1;
            } else if (step == 1) {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu && menu->isVisible()) {
                    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
                    step = 2;
                }
            } else if (step == 2) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* sheet = qobject_cast<COptionsSheet*>(w);
                    if (!sheet || !sheet->isVisible())
                        continue;
                    SheetSeen s;
                    for (int i = 0; i < sheet->Tabs()->count(); ++i)
                        s.titles << sheet->Tabs()->tabText(i);
                    s.helpShown = sheet->findChild<QPushButton*>(QString::number(COptionsSheet::kHelpId))->isVisible();
                    seen = s;
                    sheet->reject();
                    step = 3;
                }
            }
        });
        poll.start(20);
        while (step != 3)
            QTest::qWait(20);
        xdotool.waitForFinished(5000);
        return seen;
    }

    static QApplication* s_app;
};
QApplication* OptionsXvfb::s_app = nullptr;

TEST_F(OptionsXvfb, MenuOpensTheSheetWithSevenTabsAndAboutWithOne)
{
    QTemporaryDir dir;
    FakeMib mib;
    // Put back on every way out, failed assertions included.
    struct Restore {
        QString dir = QDir::currentPath();
        ~Restore() { QDir::setCurrent(dir); }
    } restore;
    QDir::setCurrent(dir.path());
    FakeStatThreads statThreads(mib);
    {
        auto frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 10000));

        const std::optional<SheetSeen> options = ChooseFromMenu(*frame, "o");
        ASSERT_TRUE(options) << "no options sheet came";
        EXPECT_EQ(options->titles, (QStringList{"General", "Proxy Settings", "Time Sync", "Clearpace",
                                                "Who Is", "IP Ignore", "About"}));
        EXPECT_TRUE(options->helpShown);

        const std::optional<SheetSeen> about = ChooseFromMenu(*frame, "a");
        ASSERT_TRUE(about) << "no About sheet came";
        EXPECT_EQ(about->titles, QStringList{"About"});
        EXPECT_FALSE(about->helpShown);
        frame->close();
    }
}

// The real monitor: started in its data folder, it copies the shipped lists
// that are not there and leaves the user's; its About command opens a window
// captioned "Options".
class RealMonitorOptions : public RealMonitorTest {
protected:
    // The visible windows of process `pid` with exactly this title, waiting
    // up to timeoutMs for one: a window of another program is never taken.
    static QByteArray WindowsOf(qint64 pid, const QString& title, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        do {
            const QByteArray ids = XdoTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--pid"), QString::number(pid),
                                            QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
            if (!ids.isEmpty())
                return ids;
            QThread::msleep(50);
        } while (t.elapsed() < timeoutMs);
        return {};
    }
};

TEST_F(RealMonitorOptions, DataFolderGetsTheListsAndAboutOpens)
{
    SeedNoAlert();
    const QString data = m_home.filePath(QStringLiteral("data/vantrel"));
    ASSERT_TRUE(QDir().mkpath(data));
    {
        QFile own(data + QStringLiteral("/tslist.txt"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("my.time.example\n");
    }
    const qint64 pid = Start({QStringLiteral("--data-folder")})->processId();
    ASSERT_FALSE(WindowsOf(pid, QStringLiteral("Vantrel"), 30000).isEmpty());

    QFile shipped(QFileInfo(qEnvironmentVariable("VANTREL_EXE")).dir().filePath(QStringLiteral("whois.txt")));
    QFile copied(data + QStringLiteral("/whois.txt"));
    QFile kept(data + QStringLiteral("/tslist.txt"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), shipped.readAll());
    EXPECT_EQ(kept.readAll(), "my.time.example\n");

    // First run: the monitor sits at the top-left corner; its website panel
    // lies about 250 pixels down.
    ASSERT_TRUE(vantrel::test::OpenMenuAt(pid, QPoint(90, 250))) << "no menu opened";
    XdoTool({QStringLiteral("key"), QStringLiteral("a")});
    EXPECT_FALSE(WindowsOf(pid, QStringLiteral("Options"), 30000).isEmpty());
}

}  // namespace
