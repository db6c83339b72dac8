// The real monitor against content servers that stall: the start-up
// message's view and click reports never hold the user interface (the dialog
// shows while the view report is still open; the window answers while the
// click report is), and SIGTERM, SIGINT or Exit end the monitor within a
// second whatever the server does. Also: with "Show news and banners from the
// Internet" off, no request reaches the content server.
#include "RealMonitor.h"
#include "http/ScriptServer.h"

#include "monitor/CAutodialGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using vantrel::test::WaitUntil;
using vantrel::test::XdoTool;

constexpr QSize kDialogSize{324, 166};
constexpr int kEndMs = 1000;  // the monitor ends within this after a signal or Exit

// A script that holds the connection without a byte for at most 60 s.
void Silent(const std::string&, ScriptServer::Conn& conn)
{
    conn.Pause(60000);
}

// The status line, then one header line every 5 s, for at most 60 s.
void TrickleHeaders(const std::string&, ScriptServer::Conn& conn)
{
    if (!conn.Send("HTTP/1.0 200 OK\r\n"))
        return;
    for (int i = 0; i < 12 && conn.Pause(5000); ++i)
        if (!conn.Send("X-Slow: " + std::to_string(i) + "\r\n"))
            return;
}

class ContentHangGui : public vantrel::test::RealMonitorTest {
protected:
    void SetUp() override
    {
        RealMonitorTest::SetUp();
        if (IsSkipped())
            return;
        if (vantrel::CAutodialGuard::CheckDefaultRoute() ==
            vantrel::CAutodialGuard::RouteCheck::NoDefaultRoute)
            GTEST_SKIP() << "without a default route the monitor counts itself offline and "
                            "sends no init request";
        SeedNoAlert();
        XdoTool({QStringLiteral("keyup"), QStringLiteral("Escape"), QStringLiteral("Return"),
                 QStringLiteral("x")});
        m_env.insert(QStringLiteral("VANTREL_CONTENT_URL"), QString::fromStdString(m_server.Base()));
        // The reports use the system's proxy settings: none here.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            m_env.remove(QString::fromLatin1(name));
        Serve("/vantrel.ver", ScriptServer::Reply("200 OK", "2.51\r\n"));
        Serve("/vantrel_image.asp", ScriptServer::Reply("404 Not Found", ""));
        Serve("/vw_msg.asp", ScriptServer::Reply("200 OK", ""));
        Serve("/clk_msg.asp", ScriptServer::Reply("200 OK", ""));
    }

    void On(const std::string& path, ScriptServer::Script script)
    {
        const std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(script);
    }
    void Serve(const std::string& path, const std::string& reply)
    {
        On(path, [reply](const std::string&, ScriptServer::Conn& c) { c.Send(reply); });
    }
    // A message with id 17, with or without a link, and banners every second.
    void ServeMessage(bool withLink)
    {
        Serve("/vt_init.asp",
              ScriptServer::Reply("200 OK", std::string("VIEW TIME:1\r\nVTMSG ID:17\r\n") +
                                                (withLink ? "VTMSG URL:http://news.example/\r\n" : "") +
                                                "VTMSG TEXT:Hello from the server.\r\n"));
    }

    // The visible "Vantrel" window of this size, waiting up to timeoutMs.
    static QByteArray FindWindow(QSize size, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const QByteArray& id : vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0))
                if (!id.isEmpty() && vantrel::test::WindowGeometry(id).size == size)
                    return id;
            QThread::msleep(100);
        } while (t.elapsed() < timeoutMs);
        return {};
    }

    // Milliseconds until the monitor has ended, counted from now; -1 when it
    // is still running after 10 s (then it is killed).
    static qint64 MsToEnd(QProcess* monitor, QElapsedTimer since)
    {
        if (!monitor->waitForFinished(10000)) {
            monitor->kill();
            monitor->waitForFinished(5000);
            return -1;
        }
        return since.elapsed();
    }

    std::mutex m_mutex;
    std::map<std::string, ScriptServer::Script> m_routes;
    ScriptServer m_server{[this](const std::string& request, ScriptServer::Conn& conn) {
        const std::string target = RequestTarget(request);
        ScriptServer::Script script;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_routes.find(target.substr(0, target.find('?')));
            if (it != m_routes.end())
                script = it->second;
        }
        if (script)
            script(request, conn);
        else
            conn.Send(ScriptServer::Reply("404 Not Found", ""));
    }};
};

TEST_F(ContentHangGui, TheDialogShowsAtOnceAndASignalEndsTheMonitorWhileTheViewReportStalls)
{
    ServeMessage(false);
    struct Case {
        const char* name;
        int signal;
        ScriptServer::Script view;
    };
    const Case cases[] = {
        {"SIGTERM, a header line every 5 s", SIGTERM, TrickleHeaders},
        {"SIGINT, no answer at all", SIGINT, Silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On("/vw_msg.asp", c.view);
        Seed(QStringLiteral("Messages/17"), 0);
        const std::size_t views = m_server.Count("/vw_msg.asp");
        QProcess* monitor = Start();
        // The dialog comes while the server still holds the view report
        // (the idle time-out alone would take 30 s, the trickle for ever).
        const QByteArray dialog = FindWindow(kDialogSize, 20000);
        ASSERT_FALSE(dialog.isEmpty()) << "no message dialog; requests: " << m_server.Requests().size();
        ASSERT_TRUE(WaitUntil([&] { return m_server.Count("/vw_msg.asp") > views; }, 5000));
        EXPECT_GE(m_server.Open(), 1) << "the view report is no longer held";

        QElapsedTimer since;
        since.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(monitor->processId()), c.signal), 0);
        const qint64 took = MsToEnd(monitor, since);
        ASSERT_GE(took, 0) << "the monitor did not end";
        EXPECT_LT(took, kEndMs) << "the monitor took " << took << " ms to end";
        EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor->exitCode(), 0);
    }
}

TEST_F(ContentHangGui, TheWindowAnswersAndExitEndsTheMonitorWhileTheClickReportStalls)
{
    ServeMessage(true);
    On("/clk_msg.asp", TrickleHeaders);
    QProcess* monitor = Start();
    const QByteArray win = vantrel::test::FindMonitor(10000);
    ASSERT_FALSE(win.isEmpty());
    const QByteArray dialog = FindWindow(kDialogSize, 20000);
    ASSERT_FALSE(dialog.isEmpty()) << "no message dialog";

    // Enter on a message with a link: the click report goes out.
    XdoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(dialog)});
    XdoTool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(WaitUntil([&] { return m_server.Count("/clk_msg.asp") == 1; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return FindWindow(kDialogSize, 0).isEmpty(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] {
        return QSettings(SettingsFile(), QSettings::IniFormat).value("Messages/17", 0).toInt() == 1;
    }, 5000)) << "the message was not marked as seen while its click report is held";

    // Exit through the menu (right click on a panel, "E&xit").
    const QPoint at = vantrel::test::WindowGeometry(win).pos + QPoint(90, 250);
    XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("3")});
    QThread::msleep(500);
    EXPECT_GE(m_server.Open(), 1) << "the click report is no longer held";
    QElapsedTimer since;
    since.start();
    XdoTool({QStringLiteral("key"), QStringLiteral("x")});
    const qint64 took = MsToEnd(monitor, since);
    ASSERT_GE(took, 0) << "the monitor did not end: its window does not answer";
    EXPECT_LT(took, kEndMs) << "the monitor took " << took << " ms to end";
    EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor->exitCode(), 0);
}

TEST_F(ContentHangGui, SwitchedOffNoRequestReachesTheContentServer)
{
    // A server that would make a running content thread ask for a banner
    // every second.
    Serve("/vt_init.asp", ScriptServer::Reply("200 OK", "VIEW TIME:1\r\n"));
    Seed(QStringLiteral("Settings/ContentThread"), 0);
    QProcess* monitor = Start();
    ASSERT_FALSE(vantrel::test::FindMonitor(10000).isEmpty());
    // A start-up and three banner periods.
    QThread::msleep(3000);
    EXPECT_EQ(m_server.Requests().size(), 0u);
    monitor->kill();
    ASSERT_TRUE(monitor->waitForFinished(5000));

    // Switched on (the default), the same server is asked at once: the
    // silence above was the switch's doing.
    Seed(QStringLiteral("Settings/ContentThread"), 1);
    Start();
    EXPECT_TRUE(WaitUntil([&] { return m_server.Count("/vantrel_image.asp") >= 2; }, 20000))
        << "requests: " << m_server.Requests().size();
    EXPECT_EQ(m_server.Count("/vantrel.ver"), 1u);
    EXPECT_EQ(m_server.Count("/vt_init.asp"), 1u);
}

}  // namespace

// As in the other content GUI test: a network namespace of the test's own
// (it ends with the process) whose default route leads nowhere, so the
// monitor counts itself online and nothing leaves loopback.
void EnterOwnNetworkNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "note: no network namespace of its own (%s)\n", std::strerror(errno));
        return;
    }
    const char* setup =
        "ip link set lo up && ip link add vt0 type veth peer name vt1 && "
        "ip addr add 10.254.0.2/24 dev vt0 && ip link set vt1 up && ip link set vt0 up && "
        "ip route add default via 10.254.0.1";
    if (std::system(setup) != 0)
        std::fprintf(stderr, "note: setting up the test's network namespace failed\n");
}

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Before any thread exists: unshare moves only the calling thread.
        EnterOwnNetworkNamespace();
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);
