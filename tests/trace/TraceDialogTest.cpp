// The trace-route dialog, the hop-count thread and the main window's wiring,
// over simulated paths, on Qt's offscreen platform.
#include "FakePath.h"
#include "FakeStatThreads.h"
#include "QtPrinters.h"
#include "TraceDialogWatch.h"
#include "app/CMainFrame.h"
#include "monitor/FakeMib.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinMenu.h"
#include "tools/traceroute/CHopThread.h"
#include "tools/traceroute/CTraceRouteDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Creates one QApplication for the whole test program, before the first test and after the last.
// The widgets and the queued signals used below need it.
class WidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // These are static because QApplication keeps references to argc and argv for its whole
        // life, and locals would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        // Without this, rejecting a dialog that is the only visible window would make the
        // application quit.
        QApplication::setQuitOnLastWindowClosed(false);
        // No name service traffic for the simulated routers.
        CHopThread::SetDefaultResolver(std::make_shared<FakeResolver>());
    }
    void TearDown() override
    {
        // Undoes SetUp in the reverse order: the resolver first, then the application.
        CHopThread::SetDefaultResolver({});
        m_app.reset();
    }

private:
    std::unique_ptr<QApplication> m_app;
};

// gtest takes ownership of the environment, and the registration runs when statics are
// initialised, before main runs the tests.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// Serves events until `done` holds or 20 s pass (a bound against a hang).
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Rows, status changes and hop-count answers come from worker threads as queued calls, so
        // `done` can only become true while this loop is serving events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FakePath ThreeRouters()
{
    FakePath path;
    path.routers = {Ip(10, 0, 1, 1), Ip(10, 0, 2, 1), Ip(10, 0, 3, 1)};
    return path;
}

// Finds the dialog's widgets by their object names. Any pointer is null when no child has that
// name, which the first test checks before using them.
struct Controls {
    explicit Controls(CTraceRouteDlg& d)
        : status(d.findChild<QLabel*>(QStringLiteral("1043"))),
          list(d.findChild<QTreeWidget*>(QStringLiteral("1041"))),
          button(d.findChild<QPushButton*>(QStringLiteral("2")))
    {
    }
    // Joins every column of top-level row `i`. `i` must be below topLevelItemCount(), because
    // topLevelItem returns null for an index out of range.
    QStringList Row(int i) const
    {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        return cells;
    }
    QLabel* status;
    QTreeWidget* list;
    QPushButton* button;
};

TEST(TraceDialog, ShowsEachHopThenFinishesAndClosesOnTheNextPress)
{
    FakePath path = ThreeRouters();
    // With key 1 timed out, Row(0) below reads "1 ms", "*", "1 ms", so the star sits in the second
    // RTT column.
    path.byProbe = {{1, {icmp::ProbeStatus::TimedOut, 0, 0}}};  // hop 1, second probe
    FakePathScope scope(path);
    CTraceRouteDlg dialog(nullptr, path.destination);
    Controls c(dialog);
    ASSERT_TRUE(c.status && c.list && c.button);
    EXPECT_EQ(dialog.windowTitle(), "Trace Route");
    EXPECT_EQ(c.list->headerItem()->text(2), "IP Address");
    EXPECT_EQ(c.list->columnWidth(1), 150);
    EXPECT_EQ(c.button->text(), "Cancel");
    dialog.show();

    // IsRunning turns false only after the worker ends. From then on the status, the button and
    // the four rows (three routers and the destination) are final.
    ASSERT_TRUE(WaitFor([&] { return !dialog.IsRunning(); }));
    EXPECT_EQ(c.status->text(), "Finished Trace Route!");
    EXPECT_EQ(c.button->text(), "Close");
    ASSERT_EQ(c.list->topLevelItemCount(), 4);
    // The fake resolver knows no names.
    EXPECT_EQ(c.Row(0), (QStringList{"1", "N/A", "10.0.1.1", "1 ms", "*", "1 ms"}));
    EXPECT_EQ(c.Row(3), (QStringList{"4", "N/A", "10.9.9.9", "7 ms", "7 ms", "7 ms"}));

    // Once the trace has finished, the same button that read "Cancel" now closes the dialog as a
    // rejection.
    c.button->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(TraceDialog, CancelStopsTheTraceAndKeepsTheDialogOpen)
{
    FakePath path = ThreeRouters();
    path.holdAtTtl = 3;  // hop 3 waits until canceled
    FakePathScope scope(path);
    CTraceRouteDlg dialog(nullptr, path.destination);
    Controls c(dialog);
    dialog.show();
    // Both conditions are needed so that the cancel lands while the third probe is blocked, not
    // before hop 2's row has arrived.
    ASSERT_TRUE(WaitFor([&] { return c.list->topLevelItemCount() == 2 && FakeProber::held.load(); }));
    EXPECT_EQ(c.status->text(), "Working...");

    c.button->click();  // returns once the worker has stopped
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(c.status->text(), "Canceled Trace Route!");
    EXPECT_EQ(c.button->text(), "Close");
    EXPECT_TRUE(c.button->isEnabled());
    // Nothing arrives after the cancel.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.list->topLevelItemCount(), 2);

    c.button->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(TraceDialog, NoProbeSocketIsReportedNotLeftWorking)
{
    // The factory returns an OpenedProber with an error and no prober, so the dialog must report
    // the failure instead of starting a walk.
    SetEchoProberFactory([](std::shared_ptr<ProbeCanceler>, bool) {
        OpenedProber o;
        o.error = QStringLiteral("raw socket: Operation not permitted");
        return o;
    });
    CTraceRouteDlg dialog(nullptr, Ip(10, 9, 9, 9));
    Controls c(dialog);
    dialog.show();
    const bool ended = WaitFor([&] { return !dialog.IsRunning(); });
    // The default factory is restored before the ASSERT, so a failed wait cannot leave the failing
    // factory in place for later tests.
    SetEchoProberFactory({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(c.status->text(), "Could not start Trace Route: raw socket: Operation not permitted");
    EXPECT_EQ(c.button->text(), "Close");
    EXPECT_EQ(c.list->topLevelItemCount(), 0);
    c.button->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(HopThread, AnswersGoOnlyToReceiversThatStillExistAndStopCutsAProbeShort)
{
    FakePath path = ThreeRouters();
    FakePathScope scope(path);
    CHopThread hops;
    ASSERT_TRUE(hops.Start());

    std::vector<std::pair<std::uint32_t, int>> answers;
    QObject receiver;
    // This receiver is deleted right after its request is posted. If its callback ran, ADD_FAILURE
    // would record it.
    auto* gone = new QObject;
    hops.PostHopCount(path.destination, gone, [&](std::uint32_t, int) { ADD_FAILURE() << "answer to a deleted receiver"; });
    delete gone;
    hops.PostHopCount(path.destination, &receiver, [&](std::uint32_t a, int n) { answers.emplace_back(a, n); });
    hops.PostHopCount(Ip(10, 0, 2, 1), &receiver, [&](std::uint32_t a, int n) { answers.emplace_back(a, n); });
    // Only the two live requests answer, which is why the test waits for exactly two.
    ASSERT_TRUE(WaitFor([&] { return answers.size() == 2; }));
    // Served in the order posted.
    EXPECT_EQ(answers[0], std::make_pair(path.destination, 4));
    EXPECT_EQ(answers[1], std::make_pair(Ip(10, 0, 2, 1), 4)) << "the fake path answers at hop 4 for any address";

    // A hop count held in a probe: stop returns it at once, with no answer.
    FakePath held = ThreeRouters();
    held.holdAtTtl = 2;
    // This scope is opened while `scope` is still alive, so the next request walks the held path.
    FakePathScope heldScope(held);
    hops.PostHopCount(held.destination, &receiver, [&](std::uint32_t a, int n) { answers.emplace_back(a, n); });
    ASSERT_TRUE(WaitFor([] { return FakeProber::held.load(); }));
    auto done = std::make_shared<StopEvent>();
    // PostStop signals `done` once the thread has stopped. WaitFinished then confirms that the
    // thread itself has ended.
    hops.PostStop(done);
    EXPECT_TRUE(StopEvent::WaitAll({done}, std::chrono::steady_clock::now() + std::chrono::seconds(20)));
    EXPECT_TRUE(hops.WaitFinished(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
    // Still 2: the request that was held gives no answer after the stop.
    EXPECT_EQ(answers.size(), 2u);
}

TEST(TraceMainWindow, WebsiteHopCountAndTraceRouteCommand)
{
    FakePath path = ThreeRouters();
    FakePathScope scope(path);
    // A statistics thread over an empty table: it never names a website, so
    // the website below is the test's.
    FakeMib mib;
    FakeStatThreads statThreads(mib);
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());

    // Setting the website starts a hop count on the hop-count thread. The panel shows "4" because
    // the fake path answers at hop 4.
    frame->SetWebsiteIP(path.destination, QStringLiteral("10.9.9.9"));
    EXPECT_TRUE(WaitFor([&] { return frame->WebStats()->HopText() == "4"; }))
        << "shows " << frame->WebStats()->HopText().toStdString();

    // The command opens the dialog modally for the panel's address; the
    // watch reads it and closes it from inside its modal loop.
    TraceDialogWatch watch(std::chrono::seconds(20));
    // The panel's hop-count button, as a click sends it.
    frame->WebStats()->OnCommand(cmd::ID_HOPS_BUTTON);
    EXPECT_TRUE(WaitFor([&] { return watch.rows != -1; }));
    // Stops the timer so that it cannot close a dialog opened by a later step.
    watch.Stop();
    EXPECT_EQ(watch.rows, 4);
    EXPECT_EQ(watch.status, "Finished Trace Route!");

    // Without a website the command does nothing.
    frame->SetWebsiteIP(0, QStringLiteral("0.0.0.0"));
    TraceDialogWatch none(std::chrono::seconds(20));
    // Had this opened the dialog, the modal call would have blocked until the still-running watch
    // closed it and set rows. So -1 here means no dialog was shown.
    frame->OnCommand(cmd::ID_TRACE_ROUTE);
    QCoreApplication::processEvents();
    none.Stop();
    EXPECT_EQ(none.rows, -1);

    frame->close();
    frame.reset();
}

}  // namespace
