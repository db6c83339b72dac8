// The content thread against a scripted content server on 127.0.0.1: the start
// sequence and its requests, the version question, the start count and the
// first-start tracking file, the banner loop's answers, bad replies, and a stop
// while the server stays silent.
#include "QtPrinters.h"
#include "ScriptedContentServer.h"

#include "content/BannerLimits.h"
#include "content/DatFileThread.h"
#include "content/IContentTarget.h"
#include "core/SettingsStore.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include "AppEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include <mutex>
#include <tuple>

namespace {

using namespace vantrel;
using contenttest::Request;
using contenttest::ScriptedContentServer;
using contenttest::WaitUntil;

constexpr int kBound = 15000;  // ms: generous bound on any wait here

struct Message {
    int id;
    QString link;
    QString text;
    bool operator==(const Message&) const = default;
};

class RecordingTarget final : public QObject, public IContentTarget {
public:
    QObject* TargetObject() override { return this; }
    void ShowBanner(int number, const QByteArray& gif) override
    {
        EXPECT_EQ(QThread::currentThread(), thread());
        banners.emplace_back(number, gif);
    }
    void ShowStartupMessage(int id, const QString& link, const QString& text) override
    {
        if (onMessage)
            onMessage();
        messages.push_back({id, link, text});
    }
    void SetLeftButton(const QString& caption, const QString& link) override
    {
        buttons.push_back(QStringLiteral("L|%1|%2").arg(caption, link));
    }
    void SetRightButton(const QString& caption, const QString& link) override
    {
        buttons.push_back(QStringLiteral("R|%1|%2").arg(caption, link));
    }

    std::vector<std::pair<int, QByteArray>> banners;
    std::vector<Message> messages;
    std::vector<QString> buttons;
    std::function<void()> onMessage;
};

class RecordingPrompt final : public IPromptService {
public:
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        const std::lock_guard lock(m_mutex);
        texts.push_back(text);
        return answer;
    }
    std::vector<QString> Texts()
    {
        const std::lock_guard lock(m_mutex);
        return texts;
    }
    PromptResult answer = PromptResult::No;

private:
    std::mutex m_mutex;
    std::vector<QString> texts;
};

class RecordingShell final : public IShellService {
public:
    bool OpenUrl(const QString& url) override
    {
        urls.push_back(url);
        return true;
    }
    bool OpenLocalFile(const QString& path) override
    {
        urls.push_back(path);
        return true;
    }
    std::vector<QString> urls;
};

const std::string kCurrentVersion = "2.51\r\nhttp://dl.example/get\r\n";

class DatFileThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NewServer();
        SettingsStore::Instance().Set(settings::StartCount, 1);
        SetPromptService(&m_prompt);
        SetShellService(&m_shell);
        ASSERT_TRUE(m_dir.isValid());
    }
    // A server of its own for each case of a table, once the previous case's
    // thread has stopped: a request that thread still had on its way can then
    // neither be counted with this case's nor take this case's answer.
    void NewServer()
    {
        m_server.reset();
        m_server.emplace();
        qputenv("VANTREL_CONTENT_URL", m_server->Base());
        m_server->Serve("/vantrel.ver", "200 OK", kCurrentVersion);
    }
    void TearDown() override
    {
        Stop();
        SetPromptService(nullptr);
        SetShellService(nullptr);
    }

    void Start(int oem = 37, bool online = true, const QString& trackingFile = {},
               std::chrono::milliseconds timeouts = std::chrono::seconds(5))
    {
        Stop();
        m_thread = std::make_unique<DatFileThread>();
        m_thread->SetOemNumber(oem);
        m_thread->SetMainWindow(&m_target);
        m_thread->SetOnlineCheck([online] { return online; });
        m_thread->SetTrackingFile(trackingFile.isEmpty() ? m_dir.filePath(QStringLiteral("none"))
                                                         : trackingFile);
        m_thread->SetTimeouts(timeouts, timeouts);
        ASSERT_TRUE(m_thread->Start());
    }
    void Stop()
    {
        if (!m_thread)
            return;
        m_thread->PostStop();
        EXPECT_TRUE(WaitUntil([&] { return m_thread->IsFinished(); }, kBound));
        m_thread.reset();
    }
    bool WaitForRequests(const std::string& path, std::size_t count)
    {
        return WaitUntil([&] { return m_server->RequestsFor(path).size() >= count; }, kBound);
    }
    // The init reply that makes banners come every second.
    void FastBanners(const std::string& more = {})
    {
        m_server->Serve("/vt_init.asp", "200 OK", "VIEW TIME:1\r\n" + more);
    }

    std::optional<ScriptedContentServer> m_server;
    RecordingTarget m_target;
    RecordingPrompt m_prompt;
    RecordingShell m_shell;
    QTemporaryDir m_dir;
    std::unique_ptr<DatFileThread> m_thread;
};

TEST_F(DatFileThreadTest, StartChecksVersionSendsInitThenFetchesBannersAtTheLastViewTime)
{
    m_server->Serve("/vt_init.asp", "200 OK",
                   "VIEW TIME:60\r\nVIEW TIME:1\r\nLBUTTON:Left ;http://l.example/\r\n"
                   "RBUTTON:Right;http://r.example/\r\n");
    // Owned by the route, which the server may call until the thread stops.
    auto served = std::make_shared<std::atomic<int>>(0);
    m_server->On("/vantrel_image.asp", [served](const Request&) {
        return LoopbackServer::Reply{HttpReply("200 OK", "GIF89a-" + std::to_string(++*served))};
    });
    Start();
    // With the first view time (60 s) the second banner would not come in time.
    ASSERT_TRUE(WaitUntil([&] { return m_target.banners.size() >= 2; }, kBound));

    const std::vector<Request> r = m_server->Requests();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].target, "/vantrel.ver");
    EXPECT_EQ(r[0].version, "HTTP/1.0");
    EXPECT_EQ(r[0].Header("user-agent"), "Vantrel VerFile");
    EXPECT_EQ(r[0].Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r[1].method, "POST");
    EXPECT_EQ(r[1].target, "/vt_init.asp");
    EXPECT_EQ(r[1].Header("user-agent"), "BannerAdThread");
    EXPECT_EQ(r[1].body, "oem=37&prod_id=1&version=2.51&startcount=1");
    for (int i : {2, 3}) {
        EXPECT_EQ(r[i].method, "POST");
        EXPECT_EQ(r[i].target, "/vantrel_image.asp");
        EXPECT_EQ(r[i].Header("user-agent"), "BannerAdThread");
        EXPECT_EQ(r[i].body, "customer_id=0&oem=37&banner=" + std::to_string(i - 1));
    }
    EXPECT_EQ(m_target.banners[0], std::make_pair(1, QByteArray("GIF89a-1")));
    EXPECT_EQ(m_target.banners[1], std::make_pair(2, QByteArray("GIF89a-2")));
    EXPECT_EQ(m_target.buttons, (std::vector<QString>{QStringLiteral("L|Left|http://l.example/"),
                                                      QStringLiteral("R|Right|http://r.example/")}));
    EXPECT_TRUE(m_prompt.Texts().empty()) << "the server names this version";
    EXPECT_EQ(SettingsStore::Instance().Get(settings::StartCount), 2);
}

TEST_F(DatFileThreadTest, OtherVersionAsksAndOpensOnlyAWebLinkOnYes)
{
    struct Case {
        std::string file;
        PromptResult answer;
        bool asked;
        std::vector<QString> opened;
    };
    const Case cases[] = {
        {"2.51  \t\r\nhttp://dl.example/get\r\n", PromptResult::Yes, false, {}},
        {"2.50\r\n  http://dl.example/get \r\n", PromptResult::Yes, true,
         {QStringLiteral("http://dl.example/get")}},
        {"2.60\nhttp://dl.example/get\n", PromptResult::No, true, {}},
        {"2.52\nfile:///bin/sh\n", PromptResult::Yes, true, {}},
        {"2.52\n", PromptResult::Yes, true, {}},
        {"", PromptResult::Yes, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        NewServer();
        FastBanners();
        m_server->Serve("/vantrel.ver", "200 OK", c.file);
        m_prompt.answer = c.answer;
        const std::size_t asked = m_prompt.Texts().size();
        m_shell.urls.clear();
        Start();
        // The init request follows the version check and its question.
        ASSERT_TRUE(WaitForRequests("/vt_init.asp", 1));
        Stop();
        EXPECT_EQ(m_prompt.Texts().size(), asked + (c.asked ? 1 : 0));
        EXPECT_EQ(m_shell.urls, c.opened);
    }
    ASSERT_FALSE(m_prompt.Texts().empty());
    EXPECT_EQ(m_prompt.Texts()[0],
              QStringLiteral("There is a new version of Vantrel available!\n\nThis version on "
                             "Vantrel is 2.51.  Vantrel v2.50 is now available to download.\n\n"
                             "Would you like to download and install it now?"));
}

TEST_F(DatFileThreadTest, StartCountGrowsOnEveryAttemptAndTheTrackingLineGoesOnlyOnTheFirst)
{
    const QString tracking = m_dir.filePath(QStringLiteral("OzmNet2.num"));
    {
        QFile f(tracking);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A line that would add fields if it were sent as it stands.
        f.write("  id&startcount=99 x\r\nsecond line\r\n");
    }
    // First start: counted, with the tracking line; the server fails it.
    m_server->Serve("/vt_init.asp", "500 Internal Server Error", "");
    Start(37, true, tracking);
    ASSERT_TRUE(WaitForRequests("/vt_init.asp", 1));
    ASSERT_TRUE(WaitForRequests("/vantrel_image.asp", 1));
    Stop();
    EXPECT_EQ(m_server->RequestsFor("/vt_init.asp")[0].body,
              "oem=37&prod_id=1&version=2.51&startcount=1&ozm=id%26startcount%3D99%20x");
    EXPECT_EQ(SettingsStore::Instance().Get(settings::StartCount), 2);

    // Second start: no tracking line any more; OEM number 0 goes out as 1.
    Start(0, true, tracking);
    ASSERT_TRUE(WaitForRequests("/vt_init.asp", 2));
    ASSERT_TRUE(WaitForRequests("/vantrel_image.asp", 2));
    Stop();
    EXPECT_EQ(m_server->RequestsFor("/vt_init.asp")[1].body,
              "oem=1&prod_id=1&version=2.51&startcount=2");
    EXPECT_EQ(m_server->RequestsFor("/vantrel_image.asp")[1].body, "customer_id=0&oem=1&banner=1");
    EXPECT_EQ(SettingsStore::Instance().Get(settings::StartCount), 3);

    // Offline: neither version check nor init request, nothing counted, but
    // banners are still asked for.
    const std::size_t before = m_server->Requests().size();
    Start(37, false, tracking);
    ASSERT_TRUE(WaitForRequests("/vantrel_image.asp", 3));
    Stop();
    const std::vector<Request> all = m_server->Requests();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().path, "/vantrel_image.asp");
    EXPECT_EQ(SettingsStore::Instance().Get(settings::StartCount), 3);
}

TEST_F(DatFileThreadTest, TrackingFileThatIsNotARegularFileIsNotRead)
{
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    m_server->Serve("/vt_init.asp", "200 OK", "");
    // A FIFO would block a plain open until a writer came.
    Start(37, true, fifo);
    ASSERT_TRUE(WaitForRequests("/vt_init.asp", 1));
    EXPECT_EQ(m_server->RequestsFor("/vt_init.asp")[0].body,
              "oem=37&prod_id=1&version=2.51&startcount=1");
}

TEST_F(DatFileThreadTest, BannerAnswers)
{
    const std::string exact(4096, 'g');
    const std::string limit(static_cast<std::size_t>(kMaxBannerBytes), 'm');
    const std::string over(static_cast<std::size_t>(kMaxBannerBytes) + 1, 'o');
    // HTTP/1.0 without Content-Length: the body ends where the server closes.
    const auto unsized = [](const std::string& body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; };
    struct Case {
        const char* name;
        std::string reply;
        bool delivered;
        QByteArray bytes;
        int nextNumber;  // banner number of the request after this answer
    };
    const Case cases[] = {
        {"404", HttpReply("404 Not Found", "gone"), true, QByteArray(), 2},
        {"exactly one read block", HttpReply("200 OK", exact), true, QByteArray::fromStdString(exact), 2},
        {"one block, unsized", unsized(exact), true, QByteArray::fromStdString(exact), 2},
        {"at the size limit", HttpReply("200 OK", limit), true, QByteArray::fromStdString(limit), 2},
        // Refused, but read: shown as an empty stream, and the number moves on.
        {"over the limit", HttpReply("200 OK", over), true, QByteArray(), 2},
        {"over the limit, unsized", unsized(over), true, QByteArray(), 2},
        {"cut short", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'c'),
         false, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewServer();
        FastBanners();
        // Owned by the route: the server may call it until it is replaced.
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_server->On("/vantrel_image.asp", [calls, reply = c.reply](const Request&) {
            // The first answer is the case's, then a small good banner.
            return LoopbackServer::Reply{++*calls == 1 ? reply : HttpReply("200 OK", "next")};
        });
        m_target.banners.clear();
        Start();
        ASSERT_TRUE(WaitForRequests("/vantrel_image.asp", 2));
        ASSERT_TRUE(WaitUntil([&] { return !m_target.banners.empty(); }, kBound));
        Stop();
        const auto requests = m_server->RequestsFor("/vantrel_image.asp");
        EXPECT_EQ(requests[0].body, "customer_id=0&oem=37&banner=1");
        EXPECT_EQ(requests[1].body,
                  "customer_id=0&oem=37&banner=" + std::to_string(c.nextNumber));
        if (c.delivered) {
            EXPECT_EQ(m_target.banners[0].first, 1);
            EXPECT_EQ(m_target.banners[0].second.size(), c.bytes.size());
            EXPECT_TRUE(m_target.banners[0].second == c.bytes);
        } else {
            EXPECT_EQ(m_target.banners[0], std::make_pair(1, QByteArray("next")))
                << "a failed answer hands nothing over";
        }
    }
}

TEST_F(DatFileThreadTest, BadInitRepliesAreNotActedOn)
{
    std::string huge;
    while (huge.size() <= 2 * 64 * 1024)
        huge += "LBUTTON:Big;http://big.example/\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"over the size limit", HttpReply("200 OK", huge)},
        {"over the size limit, unsized", "HTTP/1.0 200 OK\r\n\r\n" + huge},
        // Whether the whole first line was read before the error is the
        // network's timing; the half line is never acted on.
        {"cut short in a line",
         "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nVTMSG ID:4\r\nRBUTTON:B;http://b.exa"},
        {"binary", HttpReply("200 OK", std::string("\0\xff\x01LBUTTON\n\n\x80VIEW TIME:", 21))},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        NewServer();
        m_server->Serve("/vantrel_image.asp", "200 OK", "x");
        m_server->On("/vt_init.asp", [reply = reply](const Request&) {
            return LoopbackServer::Reply{reply};
        });
        m_target.buttons.clear();
        m_target.banners.clear();
        Start();
        // The thread goes on to its banners whatever the reply was.
        ASSERT_TRUE(WaitUntil([&] { return !m_target.banners.empty(); }, kBound));
        Stop();
        EXPECT_EQ(m_target.buttons, std::vector<QString>{});
    }
}

TEST_F(DatFileThreadTest, MessagesReachTheTargetInOrderBeforeAnyBanner)
{
    FastBanners("VTMSG TEXT:no id yet\r\nVTMSG ID:5\r\nVTMSG URL:http://m.example/\r\n"
                "RBUTTON:R;http://r.example/\r\nVTMSG TEXT:one\\ntwo\r\nVTMSG TEXT:again\r\n");
    m_server->Serve("/vantrel_image.asp", "200 OK", "x");
    // Owned by the callback, which a late message could still call.
    auto bannerRequestsAtMessage = std::make_shared<std::vector<std::size_t>>();
    m_target.onMessage = [this, bannerRequestsAtMessage] {
        bannerRequestsAtMessage->push_back(m_server->RequestsFor("/vantrel_image.asp").size());
    };
    Start();
    ASSERT_TRUE(WaitUntil([&] { return !m_target.banners.empty(); }, kBound));
    // The button line replaced the pending link; the text is passed on as
    // received, without the line end (the dialog turns "\n" into a line break).
    // One message per start: the second text waits for a later start.
    EXPECT_EQ(m_target.messages,
              (std::vector<Message>{{5, QStringLiteral("http://r.example/"), QStringLiteral("one\\ntwo")}}));
    EXPECT_EQ(*bannerRequestsAtMessage, (std::vector<std::size_t>{0}));
}

TEST_F(DatFileThreadTest, StopEndsARequestTheServerNeverAnswers)
{
    // The version request is held open without an answer for longer than
    // the waits below, and the thread's own time-outs are longer still: only
    // the stop can end the request within the bounds, which just guard
    // against a hang.
    constexpr int kSilenceMs = 120000;
    m_server->On("/vantrel.ver", [](const Request&) { return LoopbackServer::Reply{"", true, kSilenceMs}; });
    FastBanners();
    Start(37, true, {}, std::chrono::milliseconds(kSilenceMs));
    ASSERT_TRUE(WaitForRequests("/vantrel.ver", 1));
    auto done = std::make_shared<StopEvent>();
    m_thread->PostStop(done);
    EXPECT_TRUE(StopEvent::WaitAll({done}, std::chrono::steady_clock::now() +
                                               std::chrono::milliseconds(kBound)));
    EXPECT_TRUE(WaitUntil([&] { return m_thread->IsFinished(); }, kBound));
    ASSERT_TRUE(WaitUntil([&] { return m_server->Connections().size() == 1 &&
                                       m_server->Connections()[0].peerClosed; }, kBound));
    EXPECT_EQ(m_server->Requests().size(), 1u) << "no request after the stop";
    EXPECT_TRUE(m_target.banners.empty());
}

}  // namespace

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    vantrel::test::AddAppEnvironment<QCoreApplication>();
