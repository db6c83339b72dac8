// Clock synchronisation against the test's own Time Protocol server on
// 127.0.0.1, with a recording clock setter (the machine's clock is never
// touched) and a recording prompt service.
#include "QtPrinters.h"
#include "SystemTimePrinter.h"
#include "Recorders.h"
#include "ScriptedServer.h"
#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "monitor/QtAppEnvironment.h"
#include "tools/timesync/SyncSystemClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Reply = ScriptedServer::Reply;

const std::string k2000("\xBC\x17\xC2\x00", 4);  // 3,155,673,600
const SystemTime kMidnight2000{2000, 1, 0, 1, 0, 0, 0, 0};
const QString kUpdated = QStringLiteral("Your System's clock has been updated to Atomic Time.");
const QString kNoTime = QStringLiteral("Could not receive current time from Time Server!");

void UseServer(const std::string& address)
{
    SettingsStore::Instance().Set(settings::TimeServer, QString::fromStdString(address));
}

// Sets TZ for the scope.
class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

TEST(TimeSync, TheYear2000SetsMidnightUtcInEveryTimeZone)
{
    ScriptedServer server([](const std::string&) { return Reply{{k2000}}; }, false);
    UseServer(server.Address());
    // POSIX zone strings, so no time zone database is needed; half- and
    // three-quarter-hour zones and both ends of the offsets included.
    const char* zones[] = {"UTC0",       "IST-5:30",  "NPT-5:45", "ACST-9:30ACDT,M10.1.0,M4.1.0/3",
                           "NST3:30NDT,M3.2.0,M11.1.0", "LINT-14", "AoE12",   "CET-1CEST,M3.5.0,M10.5.0/3"};
    for (const char* zone : zones) {
        const TimeZone tz(zone);
        RecordingClockSetter setter;
        RecordingPrompt prompt;
        SyncSystemClock(true);
        ASSERT_EQ(setter.Calls().size(), 1u) << zone;
        EXPECT_EQ(setter.Calls()[0], kMidnight2000) << zone;
        EXPECT_EQ(prompt.Texts(), QStringList{kUpdated}) << zone;
        EXPECT_EQ(prompt.Boxes()[0].icon, PromptIcon::Information);
    }
}

TEST(TimeSync, RepliesInPiecesOrLongerCountTheirFirstFourBytes)
{
    const std::vector<Reply> replies = {
        {{k2000.substr(0, 1), k2000.substr(1)}, 30},
        {{k2000.substr(0, 2), k2000.substr(2, 1), k2000.substr(3)}, 30},
        {{k2000 + std::string(4, '\0')}},  // the 8-byte field of inetutils' server
    };
    for (const Reply& reply : replies) {
        ScriptedServer server([reply](const std::string&) { return reply; }, false);
        const TimeFetch fetch = FetchTime(QString::fromStdString(server.Address()));
        ASSERT_EQ(fetch.status, TimeFetch::Status::Received) << fetch.detail.toStdString();
        EXPECT_EQ(fetch.value, 3155673600u);
        EXPECT_EQ(fetch.Utc(), kMidnight2000);
    }
}

TEST(TimeSync, ShortOrMissingRepliesNeverSetTheClock)
{
    const struct {
        const char* name;
        Reply reply;
        TimeFetch::Status status;
    } cases[] = {
        {"3 bytes", {{k2000.substr(0, 3)}}, TimeFetch::Status::ShortReply},
        {"3 bytes in pieces", {{k2000.substr(0, 2), k2000.substr(2, 1)}, 30}, TimeFetch::Status::ShortReply},
        {"nothing", {{}}, TimeFetch::Status::ShortReply},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](const std::string&) { return c.reply; }, false);
        UseServer(server.Address());
        RecordingClockSetter setter;
        RecordingPrompt prompt;
        EXPECT_EQ(FetchTime(QString::fromStdString(server.Address())).status, c.status) << c.name;
        SyncSystemClock(true);
        EXPECT_TRUE(setter.Calls().empty()) << c.name;
        EXPECT_EQ(prompt.Texts(), QStringList{kNoTime}) << c.name;
        EXPECT_EQ(prompt.Boxes()[0].icon, PromptIcon::Error);
    }
}

TEST(TimeSync, SilentServerTimesOutAsAReceiveFailure)
{
    ScriptedServer server([](const std::string&) { return Reply{{}, 0, true}; }, false);
    const TimeFetch fetch =
        FetchTime(QString::fromStdString(server.Address()), std::chrono::milliseconds(200));
    EXPECT_EQ(fetch.status, TimeFetch::Status::ReceiveFailed);
    ASSERT_TRUE(server.WaitHandled(1));
    EXPECT_TRUE(server.Connections()[0].peerClosed);
}

TEST(TimeSync, UnreachableServerShowsNothing)
{
    const std::string refused = "127.0.0.1:" + std::to_string(RefusingPort());
    for (const std::string& address : {refused, std::string(), std::string("127.0.0.1:0")}) {
        UseServer(address);
        RecordingClockSetter setter;
        RecordingPrompt prompt;
        SyncSystemClock(false);  // at start-up
        SyncSystemClock(true);   // from the command
        EXPECT_TRUE(setter.Calls().empty()) << address;
        EXPECT_TRUE(prompt.Boxes().empty()) << address;
    }
}

TEST(TimeSync, ConfirmsOnlyAClockThatWasSet)
{
    ScriptedServer server([](const std::string&) { return Reply{{k2000}}; }, false);
    UseServer(server.Address());
    const struct {
        const char* name;
        ClockSetResult answer;
        bool confirm;
        QString expected;  // empty: no box
        PromptIcon icon;
    } cases[] = {
        {"set from the command", {}, true, kUpdated, PromptIcon::Information},
        {"set at start-up", {}, false, QString(), PromptIcon::None},
        {"no privilege",
         {ClockSetStatus::NoPrivilege, QStringLiteral("clock_settime: Operation not permitted")},
         true,
         QStringLiteral("Your System's clock was not changed: Vantrel has no privilege to set it, "
                        "and no time service was available to set it."),
         PromptIcon::Error},
        {"refused at start-up",
         {ClockSetStatus::Refused, QStringLiteral("org.freedesktop.timedate1.SetTime: denied")},
         false,
         QStringLiteral("Your System's clock was not changed: the time service refused to set it.\n\n"
                        "org.freedesktop.timedate1.SetTime: denied"),
         PromptIcon::Error},
    };
    for (const auto& c : cases) {
        RecordingClockSetter setter(c.answer);
        RecordingPrompt prompt;
        SyncSystemClock(c.confirm);
        EXPECT_EQ(setter.Calls().size(), 1u) << c.name;
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(prompt.Boxes().empty()) << c.name;
        } else {
            EXPECT_EQ(prompt.Texts(), QStringList{c.expected}) << c.name;
            if (!prompt.Boxes().empty()) {
                EXPECT_EQ(prompt.Boxes()[0].icon, c.icon) << c.name;
            }
        }
    }
}

TEST(TimeSync, TheCommandRunsOnAWorkerOfItsOwn)
{
    ScriptedServer server([](const std::string&) { return Reply{{k2000}}; }, false);
    UseServer(server.Address());
    RecordingClockSetter setter;
    RecordingPrompt prompt;
    const int before = DetachedWorkers::Running();
    // Two quick commands: two threads, two settings of the clock.
    ASSERT_TRUE(StartSyncSystemClock(true));
    ASSERT_TRUE(StartSyncSystemClock(true));
    for (int i = 0; i < 1000 && (prompt.Boxes().size() < 2 || DetachedWorkers::Running() != before); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(setter.Calls().size(), 2u);
    EXPECT_EQ(prompt.Texts(), (QStringList{kUpdated, kUpdated}));
    EXPECT_EQ(DetachedWorkers::Running(), before);
}

}  // namespace
