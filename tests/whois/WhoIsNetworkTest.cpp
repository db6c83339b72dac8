// WhoIs against a scripted server on 127.0.0.1 that answers from a table:
// what is sent, what is shown, the referral, the cap, early closes, a refused
// connection and a stop during a query.
#include "QtPrinters.h"
#include "Recorders.h"
#include "ScriptedServer.h"
#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "monitor/QtAppEnvironment.h"
#include "tools/timesync/SyncSystemClock.h"
#include "tools/whois/WhoIsQuery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <map>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Reply = ScriptedServer::Reply;

const std::string kList =
    "Aborting search 2 records found .....\n"
    "Example Holdings (EXAMPLE-DOM)            EXAMPLE.COM\n"
    "Example Web (EXAMPLE2-DOM)                EXAMPLE.COM.AU\n"
    "To single out one record, look it up with \"!xxx\", where xxx is the\n"
    "handle, shown in parenthesis following the name, which comes first.\n";

// Answers by the query line; unknown queries get "No match".
ScriptedServer::Handler Table(std::map<std::string, Reply> table)
{
    return [table = std::move(table)](const std::string& line) {
        const auto it = table.find(line);
        return it != table.end() ? it->second : Reply{{"No match for \"" + line + "\".\n"}};
    };
}

std::vector<std::string> Lines(ScriptedServer& server)
{
    std::vector<std::string> lines;
    for (const auto& c : server.Connections())
        lines.push_back(c.line);
    return lines;
}

WhoIsResult LookUp(ScriptedServer& server, const char* query)
{
    return LookUpWhoIs(QString::fromLatin1(query), nullptr, QString::fromStdString(server.Address()));
}

TEST(WhoIsServer, AnswersAsShown)
{
    const std::string big(40000, 'x');
    ScriptedServer server(
        Table({
            {"plain.example\r\n", {{"Domain Name: PLAIN.EXAMPLE\nRegistrar: Example Registrar\n"}}},
            {"middle.example\r\n",
             {{"Terms of use: long text\nmore terms\nRegistrant:\n   Example Owner\n"}}},
            {"example.com\r\n", {{kList}}},
            {"example-dom\r\n", {{"Domain Name: EXAMPLE.COM\nRegistrar: The Right One\n"}}},
            {"first.example\r\n",
             {{"Match (FIRST-DOM) first.example\nTo single out one record, look it up\n"}}},
            {"big.example\r\n", {{big.substr(0, 10000), big.substr(10000)}, 20}},
            {"pieces.example\r\n", {{"Domain ", "Name: ", "PIECES.EXAMPLE\n"}, 20}},
        }),
        true);

    const struct {
        const char* query;
        const char* shown;  // nullptr: checked below
        std::vector<std::string> sent;
    } cases[] = {
        {"plain.example", "Domain Name: PLAIN.EXAMPLE\r\nRegistrar: Example Registrar\r\n",
         {"plain.example\r\n"}},
        {"middle.example", "Registrant:\r\n   Example Owner\r\n", {"middle.example\r\n"}},
        {"example.com", "Domain Name: EXAMPLE.COM\r\nRegistrar: The Right One\r\n",
         {"example.com\r\n", "example-dom\r\n"}},
        {"first.example", "Match (FIRST-DOM) first.example\r\nTo single out one record, look it up\r\n",
         {"first.example\r\n"}},
        {"pieces.example", "Domain Name: PIECES.EXAMPLE\r\n", {"pieces.example\r\n"}},
        {"big.example", nullptr, {"big.example\r\n"}},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        const WhoIsResult r = LookUp(server, c.query);
        EXPECT_TRUE(r.answered) << c.query;
        if (c.shown)
            EXPECT_EQ(r.text, QString::fromLatin1(c.shown)) << c.query;
        else
            EXPECT_EQ(r.text, QString(kMaxWhoIsAnswer, QLatin1Char('x'))) << c.query;
        ASSERT_TRUE(server.WaitHandled(before + c.sent.size()));
        const std::vector<std::string> all = Lines(server);
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.sent) << c.query;
        before = all.size();
    }
}

TEST(WhoIsServer, EarlyCloseKeepsWhatCame)
{
    ScriptedServer server(Table({{"half.example\r\n", {{"Domain Name: HALF.EXA"}}}}), true);
    WhoIsResult r = LookUp(server, "half.example");
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.text, QStringLiteral("Domain Name: HALF.EXA"));

    // Closed before reading the query: an empty answer, shown as such.
    server.SetCloseAtOnce(true);
    r = LookUp(server, "gone.example");
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.text, QString());
}

TEST(WhoIsServer, SilentServerEndsTheAnswerAfterTheIdleTime)
{
    ScriptedServer server(Table({{"quiet.example\r\n", {{"Domain Name: QUI"}, 0, true}}}), true);
    // An idle time that the server's first bytes beat even on a busy machine.
    const std::optional<QByteArray> answer =
        QueryWhoIsServer("quiet.example", QString::fromStdString(server.Address()), nullptr, nullptr,
                         std::chrono::milliseconds(2000));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QByteArray("Domain Name: QUI"));
    ASSERT_TRUE(server.WaitHandled(1));
    EXPECT_TRUE(server.Connections().at(0).peerClosed);
}

TEST(WhoIsServer, RefusedConnectionOrNoServerGivesTheFailureText)
{
    RecordingPrompt prompt;
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(RefusingPort());
    for (const QString& setting : {refused, QString(), QStringLiteral("host:0")}) {
        const WhoIsResult r = LookUpWhoIs(QStringLiteral("example.com"), nullptr, setting);
        EXPECT_FALSE(r.answered) << setting.toStdString();
        EXPECT_EQ(r.text, QStringLiteral("Could not run query for \"example.com\""));
    }
    EXPECT_TRUE(prompt.Boxes().empty());
}

// With no descriptor left, no socket can be created: the prompt says so and
// the query fails. Runs in a child process, whose descriptor limit it lowers.
[[noreturn]] void NoSocketChild(int port)
{
    RecordingPrompt prompt;
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(next);
    const rlimit limit{rlim_t(next), rlim_t(next)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    const std::optional<QByteArray> answer = QueryWhoIsServer("example.com", server, nullptr);
    const TimeFetch time = FetchTime(server);
    const bool ok = !answer && prompt.Texts() == QStringList{"Could not create socket!"} &&
                    time.status == TimeFetch::Status::SocketFailed;
    std::fprintf(stderr, "%s\n", ok ? "reported" : "not reported");
    std::_Exit(ok ? 0 : 1);
}

TEST(WhoIsServerDeathTest, NoSocketIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int port = RefusingPort();
    EXPECT_EXIT(NoSocketChild(port), ::testing::ExitedWithCode(0), "reported");
}

TEST(WhoIsServer, StopDuringAQueryEndsTheWorkerAndKeepsTheServerFree)
{
    ScriptedServer server(Table({{"slow.example\r\n", {{"Domain Name: SL"}, 0, true}}}), true);

    std::mutex m;
    std::condition_variable cv;
    std::optional<WhoIsResult> delivered;
    auto stop = std::make_shared<StopSwitch>();
    const int running = DetachedWorkers::Running();
    // The worker reads the setting; point it at the server.
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));
    ASSERT_TRUE(CWhoIsThread::Start(QStringLiteral("slow.example"), stop, [&](const WhoIsResult& r) {
        const std::lock_guard lock(m);
        delivered = r;
        cv.notify_all();
    }));
    ASSERT_TRUE(server.WaitWritten(1));
    stop->Stop();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.has_value(); }));
    }
    // What came before the stop is kept, as when the receive fails.
    EXPECT_EQ(delivered->text, QStringLiteral("Domain Name: SL"));
    ASSERT_TRUE(server.WaitHandled(1));
    EXPECT_TRUE(server.Connections().at(0).peerClosed);
    for (int i = 0; i < 1000 && DetachedWorkers::Running() != running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(DetachedWorkers::Running(), running);

    // A switch thrown before the query starts: no connection at all.
    auto early = std::make_shared<StopSwitch>();
    early->Stop();
    EXPECT_FALSE(LookUpWhoIs(QStringLiteral("slow.example"), early.get(),
                             QString::fromStdString(server.Address()))
                     .answered);
    EXPECT_EQ(server.Connections().size(), 1u);
}

}  // namespace
