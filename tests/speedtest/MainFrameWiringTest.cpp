// The main window carries out the speed test's commands: the connection
// panel's button (106) opens the speed-test dialog, and "Show Clear Pace
// Report" (32772) writes the report and opens it.
#include "app/CMainFrame.h"
#include "core/SettingsStore.h"
#include "platform/Shell.h"
#include "skin/CConnStatsWnd.h"
#include "skin/SkinMenu.h"
#include "tools/speedtest/CClearpaceDlg.h"
#include "tools/speedtest/ClearpaceArchive.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace vantrel;

// Records every path or URL the frame asks to open instead of launching anything, so the test can
// check what would have been shown.
struct Shell : IShellService {
    // The comma operator appends the argument and then returns true, so callers always see
    // success.
    bool OpenUrl(const QString& url) override { return opened << url, true; }
    bool OpenLocalFile(const QString& path) override { return opened << path, true; }
    QStringList opened;
};

TEST(MainFrameWiring, SpeedTestAndReportCommandsAreCarriedOut)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // Relative names such as clearpace.dat, Clearpace.htm and Graph.jpg now resolve inside the
    // temporary directory.
    QDir::setCurrent(dir.path());
    Shell shell;
    SetShellService(&shell);

    {
        QFile f(QStringLiteral("clearpace.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two archived samples, sixty seconds apart, give the report something to render.
        f.write(clearpace_archive::Serialize({{1'600'000'000, 28800}, {1'600'000'060, 33600}}));
    }
    CMainFrame frame;
    frame.OnCommand(cmd::ID_SHOW_REPORT);
    EXPECT_EQ(shell.opened, QStringList("Clearpace.htm"));
    EXPECT_TRUE(QFile::exists("Graph.jpg"));

    // A listener that never answers keeps the dialog in Connecting.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads it
    // back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Connections can queue here, but nothing accepts or replies.
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    SettingsStore::Instance().Set(settings::ClearpaceLoc,
                                  QStringLiteral("http://127.0.0.1:%1/t").arg(ntohs(addr.sin_port)));
    // Both routes to the speed test are exercised: the frame's own command and the connection
    // panel's.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { frame.OnCommand(cmd::ID_SPEED_TEST); },
             [&] { frame.ConnStats()->OnCommand(cmd::ID_SPEED_TEST); }}) {
        bool seen = false;
        QTimer poll;
        // Each poll scans the top-level widgets for a visible speed-test dialog and clicks its
        // child button named "2".
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CClearpaceDlg*>(w); d && d->isVisible()) {
                    seen = true;
                    d->findChild<QPushButton*>("2")->click();
                }
        });
        poll.start(20);
        // After twenty seconds every open dialog is rejected, so run() returns even if the dialog
        // was never found.
        QTimer::singleShot(20000, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
        });
        run();
        EXPECT_TRUE(seen);
    }
    EXPECT_EQ(frame.ConnStats()->LastTestResult(), 0u);
    ::close(fd);
    // The shell object is local, so it must be unregistered before it goes out of scope.
    SetShellService(nullptr);
    QDir::setCurrent(old);
}

}  // namespace
