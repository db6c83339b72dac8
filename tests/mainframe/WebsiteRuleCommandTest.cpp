// The options sheet's "Website:" choice reaches the running main window's
// statistics thread when the sheet's OK is pressed (offscreen, over a fake
// connection table).
#include "FakeStatThreads.h"
#include "QtPrinters.h"
#include "app/CMainFrame.h"
#include "core/SettingsStore.h"
#include "monitor/FakeMib.h"
#include "options/COptGeneralPage.h"
#include "options/COptionsSheet.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinMenu.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The program's QApplication is registered by AddIgnoreCommandTest.cpp.

TcpRow Connection(const char* remote, quint32 port)
{
    TcpRow r;
    r.state = kTcpStateEstablished;
    r.localAddress = *ParseAddress("10.0.0.2");
    r.localPort = 40000;
    r.remoteAddress = *ParseAddress(remote);
    r.remotePort = port;
    r.haveInfo = true;
    return r;
}

// Polls done, running meanwhile first on each round and then up to 50 ms of events, for at most 20
// s; it returns done's last value, so a state reached after the deadline still counts.
bool WaitFor(const std::function<bool()>& done, const std::function<void()>& meanwhile = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (meanwhile)
            meanwhile();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
}

TEST(WebsiteRuleCommand, OkOnTheOptionsSheetSwitchesTheRunningMonitor)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    // While the test runs, any file written relative to the working directory lands in the
    // temporary folder.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The store is one instance for the whole program, so the rule is set to 0 here and set back
    // at the end; the test expects 0 to show the last row first.
    SettingsStore::Instance().Set(settings::WebsiteRule, 0);

    // Two connections; the second is the last row, the first the one moving.
    FakeMib mib;
    mib.rows = {Connection("192.0.2.1", 443), Connection("198.51.100.7", 443)};
    FakeStatThreads statThreads(mib);
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    const auto shown = [&] { return frame->WebStats()->WebsiteAddressText(); };
    // Each call adds 64 KiB to the first row under mib.lock, which guards the rows that the
    // statistics threads read at the same time.
    const auto move = [&] {
        std::lock_guard g(mib.lock);
        mib.rows[0].bytesReceived += 64 * 1024;
    };
    EXPECT_TRUE(WaitFor([&] { return shown() == "198.51.100.7"; }, move)) << shown().toStdString();

    // The sheet, modal: choose the busiest connection and press OK.
    QTimer watch;
    bool chosen = false;
    // OnCommand blocks in the modal sheet's own event loop, so this 10 ms timer does the clicking.
    // It accepts every visible sheet even when no box is found, so the command returns and the
    // ASSERT on chosen reports the failure.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* sheet = qobject_cast<COptionsSheet*>(w);
            if (!sheet || !sheet->isVisible())
                continue;
            auto* box = sheet->findChild<QComboBox*>(QString::number(COptGeneralPage::kWebsiteRuleId));
            if (box) {
                box->setCurrentIndex(1);
                chosen = true;
            }
            sheet->accept();
        }
    });
    watch.start(10);
    frame->OnCommand(cmd::ID_OPTIONS);
    watch.stop();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(SettingsStore::Instance().Get(settings::WebsiteRule), 1);
    // Under rule 1 the first row, growing 64 KiB each round, should take over from the idle last
    // row.
    EXPECT_TRUE(WaitFor([&] { return shown() == "192.0.2.1"; }, move)) << shown().toStdString();

    frame->close();
    frame.reset();
    SettingsStore::Instance().Set(settings::WebsiteRule, 0);
    QDir::setCurrent(previous);
}

}  // namespace
