#include "monitor/COnlineTimer.h"

#include "QtPrinters.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using vantrel::COnlineTimer;

namespace {

// A connection state and a clock that the test moves by hand.
struct FakeLine {
    bool up = false;
    std::int64_t now = 1000;
};

TEST(OnlineTimer, TextFormats)
{
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00:00"},          // online for less than a second
        {59, "0:00:59"},
        {3723, "1:02:03"},
        {25 * 3600, "25:00:00"},  // hours are not limited to a day
        {100 * 3600 + 61, "100:01:01"},
    };
    for (const Case& c : cases) {
        FakeLine line;
        COnlineTimer timer([&] { return line.up; }, [&] { return line.now; }, false);
        line.up = true;
        timer.Tick();
        line.now += c.seconds;
        EXPECT_EQ(timer.GetOnlineText(), QString::fromLatin1(c.text)) << c.seconds;
        EXPECT_EQ(timer.GetOnlineTime(), c.seconds);
    }
}

TEST(OnlineTimer, NotAvailableUntilTheFirstConnection)
{
    FakeLine line;
    COnlineTimer timer([&] { return line.up; }, [&] { return line.now; }, false);
    for (int i = 0; i < 3; ++i, line.now += 1)
        timer.Tick();
    EXPECT_EQ(timer.GetOnlineText(), QStringLiteral("N/A"));
    EXPECT_EQ(timer.GetOnlineTime(), 0);
    QString text;
    timer.GetOnlineText(text);
    EXPECT_EQ(text, QStringLiteral("N/A"));
}

TEST(OnlineTimer, SessionsAccumulateAndShowWhileOffline)
{
    FakeLine line;
    COnlineTimer timer([&] { return line.up; }, [&] { return line.now; }, false);

    line.up = true;
    timer.Tick();  // session 1 starts
    line.now += 30;
    timer.Tick();  // still up: the start does not move
    line.now += 30;
    line.up = false;
    timer.Tick();  // session 1 ends after 60 s
    EXPECT_FALSE(timer.IsOnline());

    line.now += 500;  // offline time does not count
    timer.Tick();
    EXPECT_EQ(timer.GetOnlineTime(), 60);
    EXPECT_EQ(timer.GetOnlineText(), QStringLiteral("0:01:00"));

    line.up = true;
    timer.Tick();  // session 2
    line.now += 3600;
    EXPECT_TRUE(timer.IsOnline());
    EXPECT_EQ(timer.GetOnlineText(), QStringLiteral("1:01:00"));
    line.up = false;
    timer.Tick();
    line.now += 100;
    EXPECT_EQ(timer.GetOnlineTime(), 3660);
}

// The default timer checks a fresh detector on the sysfs root of
// VANTREL_SYSFS_ROOT once a second, on the thread's event loop.
TEST(OnlineTimer, DefaultTimerTicksOnTheDetector)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    const SysfsFixture sysfs({kLoopback, {"ppp0", "512\n", kPppFlags, "unknown\n", nullptr}});
    qputenv("VANTREL_SYSFS_ROOT", sysfs.Root().toLocal8Bit());

    COnlineTimer timer;
    EXPECT_FALSE(timer.IsOnline());
    QElapsedTimer waited;
    waited.start();
    while (!timer.IsOnline() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(timer.IsOnline()) << "no tick within 5 s";
    EXPECT_NE(timer.GetOnlineText(), QStringLiteral("N/A"));
    qunsetenv("VANTREL_SYSFS_ROOT");
}

}  // namespace
