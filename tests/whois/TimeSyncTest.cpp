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

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Reply = ScriptedServer::Reply;

const std::string k2000("\xBC\x17\xC2\x00", 4);  // 3,155,673,600: 2000-01-01, before any build
const QString kUpdated = QStringLiteral("Your System's clock has been updated to Atomic Time.");
const QString kNoTime = QStringLiteral("Could not receive current time from Time Server!");

std::int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The reply for a time `skew` seconds from now, made when the server answers.
std::string TimeReply(std::int64_t unixSeconds)
{
    const auto v = static_cast<std::uint32_t>(std::uint64_t(unixSeconds) + kSecondsFrom1900To1970);
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
ScriptedServer::Handler SkewedBy(std::int64_t skew)
{
    return [skew](const std::string&) { return Reply{{TimeReply(NowSeconds() + skew)}}; };
}

// How far a time the clock was set to lies from now plus `skew`, in seconds.
std::int64_t Distance(const SystemTime& set, std::int64_t skew)
{
    return std::llabs(UnixSeconds(set) - (NowSeconds() + skew));
}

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

TEST(TimeSync, TheServersTimeIsSetInUtcInEveryTimeZone)
{
    ScriptedServer server(SkewedBy(0), false);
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
        EXPECT_LE(Distance(setter.Calls()[0], 0), 2) << zone << " " << Iso8601(setter.Calls()[0]).toStdString();
        EXPECT_EQ(prompt.Texts(), QStringList{kUpdated}) << zone;
        EXPECT_EQ(prompt.Boxes()[0].icon, PromptIcon::Information);
    }
}

TEST(TimeSync, RepliesInPiecesOrLongerCountTheirFirstFourBytes)
{
    // 2030-01-01 00:00:00 UTC, from a build of 2026-01-01.
    const std::string t2030 = TimeReply(1893456000);
    const std::int64_t build2026 = 1767225600;
    const std::vector<Reply> replies = {
        {{t2030.substr(0, 1), t2030.substr(1)}, 30},
        {{t2030.substr(0, 2), t2030.substr(2, 1), t2030.substr(3)}, 30},
        {{t2030 + std::string(4, '\0')}},  // the 8-byte field of inetutils' server
    };
    for (const Reply& reply : replies) {
        ScriptedServer server([reply](const std::string&) { return reply; }, false);
        const TimeFetch fetch =
            FetchTime(QString::fromStdString(server.Address()), kTimeExchangeDeadline, build2026);
        ASSERT_EQ(fetch.status, TimeFetch::Status::Received) << fetch.detail.toStdString();
        EXPECT_EQ(fetch.value, 1893456000u + kSecondsFrom1900To1970);
        EXPECT_EQ(fetch.Utc(), (SystemTime{2030, 1, 0, 1, 0, 0, 0, 0}));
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

TEST(TimeSync, TheWholeExchangeHasOneDeadline)
{
    using namespace std::chrono;
    const std::string now = TimeReply(NowSeconds());
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"silent", {{}, 0, true}},
        // Each byte well within any per-receive bound, all four not within
        // the deadline.
        {"trickling", {{now.substr(0, 1), now.substr(1, 1), now.substr(2, 1), now.substr(3)}, 300, true}},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](const std::string&) { return c.reply; }, false);
        const auto start = steady_clock::now();
        const TimeFetch fetch = FetchTime(QString::fromStdString(server.Address()), milliseconds(500));
        EXPECT_EQ(fetch.status, TimeFetch::Status::ReceiveFailed) << c.name;
        EXPECT_LT(steady_clock::now() - start, milliseconds(800)) << c.name;
        ASSERT_TRUE(server.WaitHandled(1)) << c.name;
        EXPECT_TRUE(server.Connections()[0].peerClosed) << c.name;
    }

    // A server whose SYNs are dropped: the connect ends at the deadline too.
    const DroppingListener dropping;
    const auto start = steady_clock::now();
    const TimeFetch fetch = FetchTime(QString::fromStdString(dropping.Address()), milliseconds(500));
    EXPECT_EQ(fetch.status, TimeFetch::Status::ConnectFailed) << fetch.detail.toStdString();
    EXPECT_LT(steady_clock::now() - start, milliseconds(800));
}

TEST(TimeSync, HalfTheRoundTripIsAdded)
{
    using namespace std::chrono;
    // The server stamps its second when the connection is accepted and sends
    // it 3 s later: 1.5 s of that is counted as on its way back.
    ScriptedServer server(
        [](const std::string&) { return Reply{{std::string(), TimeReply(NowSeconds())}, 3000}; }, false);
    const TimeFetch fetch = FetchTime(QString::fromStdString(server.Address()));
    ASSERT_EQ(fetch.status, TimeFetch::Status::Received) << fetch.detail.toStdString();
    EXPECT_GE(fetch.roundTrip, milliseconds(3000));
    EXPECT_LT(fetch.roundTrip, milliseconds(3500));
    // The stamp is the whole second (up to 1 s early), then 3 s on the way
    // of which 1.5 s is added back: -2.5 s < offset <= -1.5 s, with room for
    // scheduling. Without the half it would be -4 s < offset <= -3 s.
    EXPECT_GT(fetch.offsetMs, -2700);
    EXPECT_LE(fetch.offsetMs, -1300);
}

TEST(TimeSync, ATimeBeforeTheBuildOrFarAfterItNeverSetsTheClock)
{
    const std::int64_t build = BuildUnixSeconds();
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"1970-01-01", std::string("\x83\xAA\x7E\x80", 4)},  // 2,208,988,800
        {"1983, random bytes", std::string("\x9C\x3C\x1A\x2B", 4)},
        {"2000-01-01", k2000},
        {"a day before the earliest time believed", TimeReply(build - 86400)},
        {"69 years after the build", TimeReply(build + (std::int64_t(69) * 365 * 86400))},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](const std::string&) { return Reply{{c.reply}}; }, false);
        UseServer(server.Address());
        EXPECT_EQ(FetchTime(QString::fromStdString(server.Address())).status,
                  TimeFetch::Status::InvalidTime)
            << c.name;
        RecordingClockSetter setter;
        {
            RecordingPrompt prompt(PromptResult::Yes);
            SyncSystemClock(false);
            EXPECT_TRUE(prompt.Boxes().empty()) << c.name;
        }
        RecordingPrompt prompt(PromptResult::Yes);
        SyncSystemClock(true);
        EXPECT_TRUE(setter.Calls().empty()) << c.name;
        ASSERT_EQ(prompt.Boxes().size(), 1u) << c.name;
        EXPECT_TRUE(prompt.Texts()[0].startsWith(
            QStringLiteral("Your System's clock was not changed: the time server sent a time that cannot be right")))
            << c.name << prompt.Texts()[0].toStdString();
        EXPECT_EQ(prompt.Boxes()[0].icon, PromptIcon::Error) << c.name;
    }
}

TEST(TimeSync, AStepOfMoreThanAnHourIsAskedFromTheCommandAndNeverMadeAtStartUp)
{
    const struct {
        std::int64_t skew;
        const char* question;  // nullptr: no question
    } cases[] = {
        {2 * 3600 + 60, "The clock is 2 hours behind the server. Set it?"},
        {-(3 * 3600 + 600), "The clock is 3 hours ahead of the server. Set it?"},
        {-3660, "The clock is 1 hour ahead of the server. Set it?"},
        {3500, nullptr},  // within the hour: set without a word at start-up
    };
    for (const auto& c : cases) {
        ScriptedServer server(SkewedBy(c.skew), false);
        UseServer(server.Address());
        {
            // At start-up: logged, neither asked nor set, unless within the hour.
            RecordingClockSetter setter;
            RecordingPrompt prompt(PromptResult::Yes);
            SyncSystemClock(false);
            EXPECT_TRUE(prompt.Boxes().empty()) << c.skew;
            EXPECT_EQ(setter.Calls().size(), c.question ? 0u : 1u) << c.skew;
        }
        if (!c.question)
            continue;
        {
            // From the command, declined: not set, nothing more said.
            RecordingClockSetter setter;
            RecordingPrompt prompt(PromptResult::No);
            SyncSystemClock(true);
            EXPECT_TRUE(setter.Calls().empty()) << c.skew;
            ASSERT_EQ(prompt.Boxes().size(), 1u) << c.skew;
            EXPECT_EQ(prompt.Texts()[0], QString::fromLatin1(c.question));
            EXPECT_EQ(prompt.Boxes()[0].buttons, PromptButtons::YesNo);
        }
        {
            // Agreed: set to the server's time, then confirmed.
            RecordingClockSetter setter;
            RecordingPrompt prompt(PromptResult::Yes);
            SyncSystemClock(true);
            ASSERT_EQ(setter.Calls().size(), 1u) << c.skew;
            EXPECT_LE(Distance(setter.Calls()[0], c.skew), 2) << c.skew;
            EXPECT_EQ(prompt.Texts(), (QStringList{QString::fromLatin1(c.question), kUpdated}));
        }
    }
}

TEST(TimeSync, AnUnreachableServerIsSaidFromTheCommandOnly)
{
    const std::string refused = "127.0.0.1:" + std::to_string(RefusingPort());
    for (const std::string& address : {refused, std::string(), std::string("127.0.0.1:0")}) {
        UseServer(address);
        RecordingClockSetter setter;
        {
            RecordingPrompt prompt;
            SyncSystemClock(false);  // at start-up: the log only
            EXPECT_TRUE(prompt.Boxes().empty()) << address;
        }
        RecordingPrompt prompt;
        SyncSystemClock(true);  // from the command: one box that says why
        EXPECT_TRUE(setter.Calls().empty()) << address;
        ASSERT_EQ(prompt.Texts().size(), 1) << address;
        EXPECT_TRUE(prompt.Texts()[0].startsWith(
            QStringLiteral("Your System's clock was not changed: the time server could not be reached (")))
            << prompt.Texts()[0].toStdString();
    }
}

TEST(TimeSync, ConfirmsOnlyAClockThatWasSetAndIsSilentAtStartUp)
{
    ScriptedServer server(SkewedBy(0), false);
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
        {"refused from the command",
         {ClockSetStatus::Refused, QStringLiteral("org.freedesktop.timedate1.SetTime: denied")},
         true,
         QStringLiteral("Your System's clock was not changed: the time service refused to set it.\n\n"
                        "org.freedesktop.timedate1.SetTime: denied"),
         PromptIcon::Error},
        // At start-up the outcome goes to the log only.
        {"refused at start-up",
         {ClockSetStatus::Refused, QStringLiteral("org.freedesktop.timedate1.SetTime: denied")},
         false, QString(), PromptIcon::None},
        {"no privilege at start-up",
         {ClockSetStatus::NoPrivilege, QStringLiteral("clock_settime: Operation not permitted")},
         false, QString(), PromptIcon::None},
    };
    for (const auto& c : cases) {
        RecordingClockSetter setter(c.answer);
        RecordingPrompt prompt;
        SyncSystemClock(c.confirm);
        ASSERT_EQ(setter.Calls().size(), 1u) << c.name;
        // Only the command may have the user asked for a password.
        EXPECT_EQ(setter.Interactive()[0], c.confirm) << c.name;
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
    ScriptedServer server(SkewedBy(0), false);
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
