// The content thread against hostile and broken content servers: answers that
// trickle in ("102 Processing" every moment, a header line at a time, a body
// byte by byte) end at the request deadline and the thread goes on; an init
// reply with hundreds of messages hands over one per start; a version file
// whose first line is no version number asks nothing.
#include "QtPrinters.h"
#include "ScriptedContentServer.h"
#include "http/ScriptServer.h"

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

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace {

using namespace vantrel;
using contenttest::WaitUntil;

constexpr int kBound = 15000;  // ms: generous bound on any wait here
constexpr std::chrono::milliseconds kDeadline{1000};

struct Message {
    int id;
    QString link;
    QString text;
    bool operator==(const Message&) const = default;
};

class RecordingTarget final : public QObject, public IContentTarget {
public:
    QObject* TargetObject() override { return this; }
    void ShowBanner(int number, const QByteArray&) override { banners.push_back(number); }
    void ShowStartupMessage(int id, const QString& link, const QString& text) override
    {
        messages.push_back({id, link, text});
    }
    void SetLeftButton(const QString&, const QString&) override {}
    void SetRightButton(const QString&, const QString&) override {}

    std::vector<int> banners;
    std::vector<Message> messages;
};

class RecordingPrompt final : public IPromptService {
public:
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        const std::lock_guard lock(m_mutex);
        m_texts.push_back(text);
        return PromptResult::No;
    }
    std::size_t Count()
    {
        const std::lock_guard lock(m_mutex);
        return m_texts.size();
    }

private:
    std::mutex m_mutex;
    std::vector<QString> m_texts;
};

class NoShell final : public IShellService {
public:
    bool OpenUrl(const QString&) override { return true; }
    bool OpenLocalFile(const QString&) override { return true; }
};

// Scripts by path; a path without one gets a 404.
class Routes {
public:
    using Script = ScriptServer::Script;
    void On(const std::string& path, Script script)
    {
        const std::lock_guard lock(m_mutex);
        m_scripts[path] = std::move(script);
    }
    void Serve(const std::string& path, const std::string& status, const std::string& body)
    {
        On(path, [reply = ScriptServer::Reply(status, body)](const std::string&, ScriptServer::Conn& c) {
            c.Send(reply);
        });
    }
    void Answer(const std::string& request, ScriptServer::Conn& conn)
    {
        const std::string target = RequestTarget(request);
        Script script;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_scripts.find(target.substr(0, target.find('?')));
            if (it != m_scripts.end())
                script = it->second;
        }
        if (script)
            script(request, conn);
        else
            conn.Send(ScriptServer::Reply("404 Not Found", ""));
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
};

// Sends `first`, then `piece` every 200 ms for at most 60 s, far past the
// deadline of these tests.
ScriptServer::Script Trickle(std::string first, std::string piece)
{
    return [first, piece](const std::string&, ScriptServer::Conn& conn) {
        if (!first.empty() && !conn.Send(first))
            return;
        for (int i = 0; i < 300 && conn.Pause(200); ++i)
            if (!conn.Send(piece))
                return;
    };
}

class HostileContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VANTREL_CONTENT_URL", QByteArray::fromStdString(m_server.Base()));
        SetPromptService(&m_prompt);
        SetShellService(&m_shell);
        ASSERT_TRUE(m_dir.isValid());
        DefaultRoutes();
    }
    // This version, banners every second, small banners.
    void DefaultRoutes()
    {
        m_routes.Serve("/vantrel.ver", "200 OK", "2.51\r\n");
        m_routes.Serve("/vt_init.asp", "200 OK", "VIEW TIME:1\r\n");
        m_routes.Serve("/vantrel_image.asp", "200 OK", "GIF89a");
    }
    void TearDown() override
    {
        Stop();
        SetPromptService(nullptr);
        SetShellService(nullptr);
    }

    void Start()
    {
        Stop();
        m_thread = std::make_unique<DatFileThread>();
        m_thread->SetOemNumber(1);
        m_thread->SetMainWindow(&m_target);
        m_thread->SetOnlineCheck([] { return true; });
        m_thread->SetTrackingFile(m_dir.filePath(QStringLiteral("none")));
        // The idle time-out alone would never end a server that sends
        // something every 200 ms.
        m_thread->SetTimeouts(std::chrono::seconds(5), std::chrono::seconds(5));
        m_thread->SetRequestDeadline(kDeadline);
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
    bool WaitFor(const std::string& path, std::size_t count)
    {
        return WaitUntil([&] { return m_server.Count(path) >= count; }, kBound);
    }

    Routes m_routes;
    ScriptServer m_server{[this](const std::string& r, ScriptServer::Conn& c) { m_routes.Answer(r, c); }};
    RecordingTarget m_target;
    RecordingPrompt m_prompt;
    NoShell m_shell;
    QTemporaryDir m_dir;
    std::unique_ptr<DatFileThread> m_thread;
};

TEST_F(HostileContentTest, TricklingAnswersEndAtTheDeadlineAndTheThreadGoesOn)
{
    const std::string processing = "HTTP/1.1 102 Processing\r\n\r\n";
    struct Case {
        const char* name;
        std::string path;                // the request that trickles
        ScriptServer::Script script;
        std::string next;                // the request that must follow
        std::size_t nextCount;           // that many of them in all
    };
    const Case cases[] = {
        {"version file, 102 Processing", "/vantrel.ver", Trickle("", processing), "/vt_init.asp", 1},
        {"init request, a header line at a time", "/vt_init.asp",
         Trickle("HTTP/1.0 200 OK\r\n", "X-Slow: 1\r\n"), "/vantrel_image.asp", 1},
        {"banner, 102 Processing", "/vantrel_image.asp", Trickle("", processing),
         "/vantrel_image.asp", 2},
        {"banner, a byte at a time", "/vantrel_image.asp",
         Trickle("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\nGIF89a", "g"), "/vantrel_image.asp", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultRoutes();
        m_routes.On(c.path, c.script);
        const std::size_t before = m_server.Count(c.next);
        Start();
        ASSERT_TRUE(WaitFor(c.path, 1));
        EXPECT_TRUE(WaitFor(c.next, before + c.nextCount))
            << "the thread stayed inside the trickling request";
        Stop();
        // What the thread does after a failed banner request: nothing shown,
        // the number stays.
        if (c.path == "/vantrel_image.asp") {
            EXPECT_EQ(m_target.banners, std::vector<int>{});
        }
        m_target.banners.clear();
    }
}

TEST_F(HostileContentTest, OneStartupMessagePerStartTheFirstNotYetSeen)
{
    // 1,527 messages in about 54 KB, as a hostile server sent them.
    std::string reply = "VIEW TIME:1\r\n";
    for (int id = 1; id <= 1527; ++id)
        reply += "VTMSG ID:" + std::to_string(id) + "\r\nVTMSG TEXT:news " + std::to_string(id) + "\r\n";
    ASSERT_GT(reply.size(), 50000u);
    m_routes.Serve("/vt_init.asp", "200 OK", reply);
    SettingsStore& store = SettingsStore::Instance();
    store.SetMessageShown(1, 1);
    store.SetMessageShown(2, 1);

    for (int expected : {3, 4}) {
        SCOPED_TRACE(expected);
        m_target.messages.clear();
        m_target.banners.clear();
        Start();
        // Banners come only after the init reply was dealt with.
        ASSERT_TRUE(WaitUntil([&] { return !m_target.banners.empty(); }, kBound));
        Stop();
        EXPECT_EQ(m_target.messages,
                  (std::vector<Message>{{expected, QString(), QStringLiteral("news %1").arg(expected)}}));
        // As the main window marks a message it showed.
        store.SetMessageShown(expected, 1);
    }
    EXPECT_EQ(store.GetMessageShown(5), 0) << "the rest wait for later starts";
}

TEST_F(HostileContentTest, AFirstLineThatIsNoVersionNumberAsksNothing)
{
    struct Case {
        const char* name;
        std::string body;
        bool asked;
    };
    const Case cases[] = {
        {"blank line", "\r\nhttp://dl.example/get\r\n", false},
        {"blanks only", " \t \r\n", false},
        {"a parked domain's page",
         "<!DOCTYPE html>\r\n<html><head><title>This domain is for sale</title></head></html>\r\n",
         false},
        {"a captive portal's page", "<html><body>Please log in</body></html>", false},
        {"another version", "2.52\r\nhttp://dl.example/get\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_routes.Serve("/vantrel.ver", "200 OK", c.body);
        const std::size_t asked = m_prompt.Count();
        const std::size_t inits = m_server.Count("/vt_init.asp");
        Start();
        // The init request follows the version check and its question.
        ASSERT_TRUE(WaitFor("/vt_init.asp", inits + 1));
        Stop();
        EXPECT_EQ(m_prompt.Count(), asked + (c.asked ? 1 : 0));
    }
}

}  // namespace

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    vantrel::test::AddAppEnvironment<QCoreApplication>();
