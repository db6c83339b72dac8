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
    // The table is moved into the lambda, so the handler owns its own copy. Keys are looked up by
    // the exact line, CR LF included. A query line missing "\r\n" never matches a key and gets the
    // one-chunk "No match" reply.
    return [table = std::move(table)](const std::string& line) {
        const auto it = table.find(line);
        return it != table.end() ? it->second : Reply{{"No match for \"" + line + "\".\n"}};
    };
}

// Gives one entry per connection, in the order the server recorded them. A lookup that follows a
// referral therefore adds two lines.
std::vector<std::string> Lines(ScriptedServer& server)
{
    std::vector<std::string> lines;
    for (const auto& c : server.Connections())
        lines.push_back(c.line);
    return lines;
}

// Passes no stop switch, and the server's address in place of the setting. No deadline argument is
// given, so every lookup here uses the lookup's own bound.
WhoIsResult LookUp(ScriptedServer& server, const char* query)
{
    return LookUpWhoIs(QString::fromLatin1(query), nullptr, QString::fromStdString(server.Address()));
}

TEST(WhoIsServer, AnswersAsShown)
{
    // 40000 x's sent as two chunks of 10000 and 30000, with 20 as the reply's second field. The
    // shown text must still be exactly kMaxWhoIsAnswer x's, so the cap holds across chunks.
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

    // The expected text has each line feed turned into CR LF. middle.example shows only the part
    // from "Registrant:" on. example.com follows the referral and shows the example-dom answer.
    // first.example has the marker but its domain is on the first line, so it sends one query.
    // pieces.example arrives in three chunks and comes out joined.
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
    // Counts the lines already recorded, so each case compares only the lines its own lookup
    // added.
    std::size_t before = 0;
    for (const auto& c : cases) {
        const WhoIsResult r = LookUp(server, c.query);
        EXPECT_TRUE(r.answered) << c.query;
        if (c.shown)
            EXPECT_EQ(r.text, QString::fromLatin1(c.shown)) << c.query;
        else
            EXPECT_EQ(r.text, QString(kMaxWhoIsAnswer, QLatin1Char('x'))) << c.query;
        // Waits until the server has handled this case's connections on top of the earlier ones,
        // so the slice taken below is complete.
        ASSERT_TRUE(server.WaitHandled(before + c.sent.size()));
        const std::vector<std::string> all = Lines(server);
        // For example.com, before is 2 after plain and middle. Elements 2 and 3 must then be
        // "example.com\r\n" and "example-dom\r\n".
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.sent) << c.query;
        before = all.size();
    }
}

TEST(WhoIsServer, EarlyCloseKeepsWhatCame)
{
    // The server sends part of a line with no line feed, so the kept text has no CR LF added to
    // it.
    ScriptedServer server(Table({{"half.example\r\n", {{"Domain Name: HALF.EXA"}}}}), true);
    WhoIsResult r = LookUp(server, "half.example");
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.text, QStringLiteral("Domain Name: HALF.EXA"));

    server.SetCloseAtOnce(true);
    // Closed before reading the query: an empty answer (or, when the unread
    // query made the server's side reset the connection, a failed one), which
    // says so.
    r = LookUp(server, "gone.example");
    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.text == QStringLiteral("The WhoIs server closed the connection without an answer.") ||
                r.text.startsWith(QStringLiteral("The connection to the WhoIs server failed: recv from")))
        << r.text.toStdString();
    // The failure equals the shown text, since no answer bytes came before it to put in front.
    EXPECT_EQ(r.failure, r.text);
}

TEST(WhoIsServer, OneDeadlinePerQueryShowsWhatCame)
{
    using namespace std::chrono;
    // The first chunk is 20 characters, "Domain Name: TRICKLE", followed by 59 one-byte "x"
    // chunks, with 50 as the reply's second field.
    std::vector<std::string> trickle(60, "x");
    trickle.front() = "Domain Name: TRICKLE";
    ScriptedServer server(Table({{"quiet.example\r\n", {{"Domain Name: QUI"}, 0, true}},
                                 {"trickle.example\r\n", {trickle, 50, true}}}),
                          true);
    const QString address = QString::fromStdString(server.Address());
    std::size_t handled = 0;
    for (const char* query : {"quiet.example", "trickle.example"}) {
        const auto start = steady_clock::now();
        // 600 ms is the bound for the whole query, not for each receive.
        const WhoIsReceived r = QueryWhoIsServer(query, address, nullptr, milliseconds(600));
        const auto took = steady_clock::now() - start;
        EXPECT_EQ(r.end, WhoIsReceived::End::Deadline) << query;
        // Each byte of the trickle comes well within any per-receive bound;
        // the deadline still holds for the whole answer.
        EXPECT_GE(took, milliseconds(550)) << query;
        // The upper bound would catch a deadline that started over with every byte that arrived.
        EXPECT_LT(took, milliseconds(1000)) << query;
        EXPECT_TRUE(r.bytes.startsWith(query[0] == 'q' ? "Domain Name: QUI" : "Domain Name: TRICKLE")) << query;
        if (query[0] == 't') {
            // More than 20 bytes means some x's came. Fewer than 20 + 59 means the deadline cut
            // the trickle before all of it arrived.
            EXPECT_GT(r.bytes.size(), 20) << r.bytes.toStdString();
            EXPECT_LT(r.bytes.size(), 20 + 59) << r.bytes.toStdString();
        }
        ASSERT_TRUE(server.WaitHandled(++handled));
        // After the deadline the client has closed its end of the connection.
        EXPECT_TRUE(server.Connections().back().peerClosed) << query;
    }

    // The lookup shows it, and says the answer was cut short.
    const WhoIsResult r = LookUpWhoIs(QStringLiteral("quiet.example"), nullptr, address, milliseconds(300));
    // With a 300 ms deadline the shown text is the part that came, a blank line, and then the note
    // that the answer was cut short.
    EXPECT_EQ(r.text, QStringLiteral("Domain Name: QUI\r\n\r\nThe WhoIs server did not finish its answer in time."));
}

TEST(WhoIsServer, AServerThatDropsConnectionAttemptsTimesOut)
{
    using namespace std::chrono;
    const DroppingListener dropping;
    const QString address = QString::fromStdString(dropping.Address());
    // The connect time-out, and the deadline when it is the shorter.
    for (const auto& [deadline, connect] : {std::pair{milliseconds(5000), milliseconds(300)},
                                            std::pair{milliseconds(300), milliseconds(5000)}}) {
        const auto start = steady_clock::now();
        // Each pair runs one query where the shorter bound is 300 ms. Both must end as
        // NoConnection with "timed out" well under 1000 ms, so whichever bound is shorter ends the
        // wait.
        const WhoIsReceived r = QueryWhoIsServer("example.com", address, nullptr, deadline, connect);
        EXPECT_EQ(r.end, WhoIsReceived::End::NoConnection);
        EXPECT_TRUE(r.detail.contains(QStringLiteral("timed out"))) << r.detail.toStdString();
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    }
}

TEST(WhoIsServer, AReferralWhoseSecondQueryStallsShowsTheListAndTheFailure)
{
    // The example-dom reply has no chunks and its last field set. The referral's second query
    // therefore runs into the 400 ms deadline.
    ScriptedServer server(Table({{"example.com\r\n", {{kList}}}, {"example-dom\r\n", {{}, 0, true}}}), true);
    const WhoIsResult r = LookUpWhoIs(QStringLiteral("example.com"), nullptr,
                                      QString::fromStdString(server.Address()), std::chrono::milliseconds(400));
    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("Aborting search 2 records found .....\r\n"))) << r.text.toStdString();
    EXPECT_TRUE(r.text.endsWith(QStringLiteral(
        "\r\n\r\nCould not run query for \"example-dom\": The WhoIs server did not finish its answer in time.")))
        << r.text.toStdString();
    // The list is still shown, but the failure is set because the record itself never came.
    EXPECT_FALSE(r.failure.isEmpty());
    ASSERT_TRUE(server.WaitHandled(2));
    EXPECT_EQ(Lines(server), (std::vector<std::string>{"example.com\r\n", "example-dom\r\n"}));
}

TEST(WhoIsServer, RefusedConnectionOrNoServerGivesTheFailureText)
{
    // Records any message box. None may appear for a refused port, an empty setting or port 0.
    RecordingPrompt prompt;
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(RefusingPort());
    for (const QString& setting : {refused, QString(), QStringLiteral("host:0")}) {
        const WhoIsResult r = LookUpWhoIs(QStringLiteral("example.com"), nullptr, setting);
        EXPECT_FALSE(r.answered) << setting.toStdString();
        // The short text carries no detail. Each of the three settings gives the same words.
        EXPECT_EQ(r.text, QStringLiteral("Could not run query for \"example.com\""));
    }
    EXPECT_TRUE(prompt.Boxes().empty());
}

// With no descriptor left, no socket can be created: the prompt says so and
// the query fails. Runs in a child process, whose descriptor limit it lowers.
[[noreturn]] void NoSocketChild(int port)
{
    RecordingPrompt prompt;
    // open returns the lowest free descriptor, so every descriptor below next is in use. A limit
    // of next leaves no room for a socket.
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(next);
    const rlimit limit{rlim_t(next), rlim_t(next)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    const WhoIsReceived answer = QueryWhoIsServer("example.com", server, nullptr);
    // The time tool's fetch must fail the same way, as SocketFailed, in the same process.
    const TimeFetch time = FetchTime(server);
    const bool ok = answer.end == WhoIsReceived::End::NoConnection && prompt.Texts() == QStringList{"Could not create socket!"} &&
                    time.status == TimeFetch::Status::SocketFailed;
    // EXPECT_EXIT matches "reported" on stderr. _Exit leaves without running destructors or exit
    // handlers in the child.
    std::fprintf(stderr, "%s\n", ok ? "reported" : "not reported");
    std::_Exit(ok ? 0 : 1);
}

TEST(WhoIsServerDeathTest, NoSocketIsReported)
{
    // The threadsafe style runs the test again in a fresh process for the child, rather than
    // forking a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The port is taken in the parent, before the child lowers its limit.
    const int port = RefusingPort();
    EXPECT_EXIT(NoSocketChild(port), ::testing::ExitedWithCode(0), "reported");
}

TEST(WhoIsServer, StopDuringAQueryEndsTheWorkerAndKeepsTheServerFree)
{
    ScriptedServer server(Table({{"slow.example\r\n", {{"Domain Name: SL"}, 0, true}}}), true);

    // The result callback runs on the worker's thread, so delivered is set and read only under m,
    // and cv wakes the test.
    std::mutex m;
    std::condition_variable cv;
    std::optional<WhoIsResult> delivered;
    auto stop = std::make_shared<StopSwitch>();
    // The number of detached workers before the start. After the stop it must come back to this.
    const int running = DetachedWorkers::Running();
    // The worker reads the setting; point it at the server.
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));
    ASSERT_TRUE(CWhoIsThread::Start(QStringLiteral("slow.example"), stop, [&](const WhoIsResult& r) {
        const std::lock_guard lock(m);
        delivered = r;
        cv.notify_all();
    }));
    // Waits for the server to write its partial reply, so the stop lands in the middle of the
    // query.
    ASSERT_TRUE(server.WaitWritten(1));
    stop->Stop();
    {
        std::unique_lock lock(m);
        // Bounded at 10 seconds, so a worker that never delivers fails the test instead of hanging
        // it.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.has_value(); }));
    }
    // What came before the stop is kept, as when the receive fails.
    EXPECT_EQ(delivered->text, QStringLiteral("Domain Name: SL"));
    ASSERT_TRUE(server.WaitHandled(1));
    // The worker closed its socket on the stop, so the server's connection is not held open.
    EXPECT_TRUE(server.Connections().at(0).peerClosed);
    // Polls for up to 1000 × 10 ms for the worker count to return to its value before the start.
    for (int i = 0; i < 1000 && DetachedWorkers::Running() != running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(DetachedWorkers::Running(), running);

    // A switch thrown before the query starts: no connection at all.
    auto early = std::make_shared<StopSwitch>();
    early->Stop();
    EXPECT_FALSE(LookUpWhoIs(QStringLiteral("slow.example"), early.get(),
                             QString::fromStdString(server.Address()))
                     .answered);
    // Still one connection: a switch stopped beforehand means LookUpWhoIs never connects.
    EXPECT_EQ(server.Connections().size(), 1u);
}

}  // namespace
