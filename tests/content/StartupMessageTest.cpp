// The start-up message dialog and its handling: the text with its line
// breaks, the Website button, Enter, Escape; the view report before the
// dialog, the click report after Website, the seen-message store; links from
// the server that are not web pages are never opened.
#include "QtPrinters.h"
#include "ScriptedContentServer.h"
#include "http/ScriptServer.h"

#include "content/CMessageDlg.h"
#include "content/MessageReporter.h"
#include "content/StartupMessage.h"
#include "core/SettingsStore.h"
#include "platform/Shell.h"
#include "skin/CBottomWnd.h"
#include "skin/SkinMenu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "AppEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vantrel;
using contenttest::Request;
using contenttest::ScriptedContentServer;
using contenttest::WaitUntil;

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

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VANTREL_CONTENT_URL", m_server.Base());
        SetShellService(&m_shell);
        // The store outlives a run of this program: start each test unseen.
        for (int id : {17, 18, 19, 20})
            SettingsStore::Instance().SetMessageShown(id, 0);
    }
    void TearDown() override { SetShellService(nullptr); }

    // Runs the dialog and, once it is shown, does `act` to it.
    MessageDialogResult RunDialog(const QString& text, const QString& link,
                                  const std::function<void(CMessageDlg&)>& act)
    {
        CMessageDlg dialog;
        dialog.SetMessage(text, link);
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(dialog.isVisible());
            act(dialog);
        });
        return dialog.Run();
    }
    static QPushButton* Button(CMessageDlg& d, int id)
    {
        return d.findChild<QPushButton*>(QString::number(id));
    }
    static void Press(QWidget* w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    ScriptedContentServer m_server;
    RecordingShell m_shell;
};

TEST_F(MessageTest, DialogShowsTheTextWithLineBreaksAndAWebsiteButtonOnlyForAWebLink)
{
    struct Case {
        QString link;
        bool website;
    };
    const Case cases[] = {
        {QStringLiteral("http://news.example/a"), true},
        {QStringLiteral("https://news.example/a"), true},
        {QString(), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("xterm -e sh"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        CMessageDlg dialog;
        dialog.SetMessage(QStringLiteral("First sentence.\\nSecond sentence.\r"), c.link);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vantrel"));
        EXPECT_EQ(dialog.size(), CMessageDlg::kSize);
        auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("1060"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->toPlainText(), QStringLiteral("First sentence.\nSecond sentence."));
        EXPECT_EQ(text->document()->blockCount(), 2);
        EXPECT_EQ(Button(dialog, 1061)->isVisible(), c.website);
        EXPECT_EQ(Button(dialog, 1061)->text(), QStringLiteral("Website"));
        EXPECT_EQ(Button(dialog, 2)->text(), QStringLiteral("Close"));
    }
}

TEST_F(MessageTest, DialogEndings)
{
    const QString link = QStringLiteral("http://news.example/a");
    struct Case {
        const char* name;
        QString link;
        std::function<void(CMessageDlg&)> act;
        MessageDialogResult result;
        std::vector<QString> opened;
    };
    const Case cases[] = {
        {"Website", link, [](CMessageDlg& d) { Button(d, 1061)->click(); },
         MessageDialogResult::Ok, {link}},
        {"Enter on the text", link,
         [](CMessageDlg& d) { Press(d.findChild<QPlainTextEdit*>(QStringLiteral("1060")), Qt::Key_Return); },
         MessageDialogResult::Ok, {}},
        // Nothing to follow, so no click to report: Enter is Close.
        {"Enter without a link", QString(),
         [](CMessageDlg& d) { Press(d.findChild<QPlainTextEdit*>(QStringLiteral("1060")), Qt::Key_Return); },
         MessageDialogResult::Cancel, {}},
        {"Enter with a link that is no web page", QStringLiteral("file:///bin/sh"),
         [](CMessageDlg& d) { Press(&d, Qt::Key_Enter); }, MessageDialogResult::Cancel, {}},
        {"Close", link, [](CMessageDlg& d) { Button(d, 2)->click(); }, MessageDialogResult::Cancel, {}},
        {"Escape", link, [](CMessageDlg& d) { Press(&d, Qt::Key_Escape); }, MessageDialogResult::Cancel, {}},
        {"window closed", link, [](CMessageDlg& d) { d.close(); }, MessageDialogResult::Cancel, {}},
        // Not reachable by a click (the button is hidden), but never opened either way.
        {"Website with a file link", QStringLiteral("file:///bin/sh"),
         [](CMessageDlg& d) { d.OnWebsite(); }, MessageDialogResult::Ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shell.urls.clear();
        EXPECT_EQ(RunDialog(QStringLiteral("Hello"), c.link, c.act), c.result);
        EXPECT_EQ(m_shell.urls, c.opened);
    }
}

TEST_F(MessageTest, ReportsAndTheSeenStore)
{
    m_server.Serve("/vw_msg.asp", "200 OK", "");
    m_server.Serve("/clk_msg.asp", "200 OK", "");
    SettingsStore& store = SettingsStore::Instance();
    int oemReads = 0;
    std::vector<QString> posted;
    std::vector<std::vector<QString>> postedAtDialog;
    MessageDialogResult next = MessageDialogResult::Ok;
    int dialogs = 0;
    auto reporter = std::make_unique<MessageReporter>();
    StartupMessageServices services;
    services.readOem = [&] {
        ++oemReads;
        return 37;
    };
    services.runDialog = [&](const QString& text, const QString& link) {
        ++dialogs;
        EXPECT_EQ(text, QStringLiteral("Hi\\nthere"));
        EXPECT_EQ(link, QStringLiteral("http://news.example/"));
        postedAtDialog.push_back(posted);
        return next;
    };
    services.sendReport = [&](const QString& url) {
        posted.push_back(url);
        reporter->Post(url);
    };
    const QString base = QString::fromLatin1(m_server.Base());

    // Website: the view report before the dialog, the click report after it.
    HandleStartupMessage(17, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    ASSERT_TRUE(reporter->WaitIdle(std::chrono::seconds(10)));
    std::vector<Request> r = m_server.Requests();
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(postedAtDialog.size(), 1u);
    EXPECT_EQ(postedAtDialog[0], std::vector<QString>{base + QStringLiteral("/vw_msg.asp?msg=17&oem=37")});
    EXPECT_EQ(r[0].target, "/vw_msg.asp?msg=17&oem=37");
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].Header("user-agent"), "Vantrel");
    EXPECT_EQ(r[1].target, "/clk_msg.asp?msg=17&oem=37");
    EXPECT_EQ(oemReads, 2) << "the OEM number is read afresh for each report";
    EXPECT_EQ(store.GetMessageShown(17), 1);

    // The same number again: nothing at all.
    HandleStartupMessage(17, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    EXPECT_EQ(m_server.Requests().size(), 2u);
    EXPECT_EQ(dialogs, 1);

    // Close: only the view report; still marked as seen.
    next = MessageDialogResult::Cancel;
    HandleStartupMessage(18, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    ASSERT_TRUE(reporter->WaitIdle(std::chrono::seconds(10)));
    r = m_server.Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].target, "/vw_msg.asp?msg=18&oem=37");
    EXPECT_EQ(store.GetMessageShown(18), 1);

    // The program ended with the dialog open: shown again at the next start.
    next = MessageDialogResult::Abandoned;
    HandleStartupMessage(19, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    ASSERT_TRUE(reporter->WaitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(store.GetMessageShown(19), 0);
    EXPECT_EQ(m_server.Requests().size(), 4u);

    // An unreachable server still gets the dialog shown.
    reporter = std::make_unique<MessageReporter>();
    qputenv("VANTREL_CONTENT_URL", "http://127.0.0.1:9");
    next = MessageDialogResult::Ok;
    HandleStartupMessage(20, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    EXPECT_EQ(dialogs, 4);
    EXPECT_EQ(store.GetMessageShown(20), 1);
}

// The reports never hold the thread that shows the dialog: with the view
// report's server silent and the click report's trickling a header line at a
// time, the dialog comes while the view report is still open, the handling
// returns while the click report is still open, and ending the reporter ends
// both at once.
TEST_F(MessageTest, ReportsNeverHoldTheDialogOrTheEnd)
{
    ScriptServer server([](const std::string& request, ScriptServer::Conn& conn) {
        if (RequestTarget(request).rfind("/clk_msg.asp", 0) == 0 && !conn.Send("HTTP/1.0 200 OK\r\n"))
            return;
        // 30 s at most: far longer than any bound below.
        for (int i = 0; i < 150 && conn.Pause(200); ++i)
            if (RequestTarget(request).rfind("/clk_msg.asp", 0) == 0 && !conn.Send("X-Slow: 1\r\n"))
                return;
    });
    qputenv("VANTREL_CONTENT_URL", QByteArray::fromStdString(server.Base()));
    auto reporter = std::make_unique<MessageReporter>();
    bool viewOpenAtDialog = false;
    StartupMessageServices services;
    services.readOem = [] { return 1; };
    services.sendReport = [&](const QString& url) { reporter->Post(url); };
    services.runDialog = [&](const QString&, const QString&) {
        // The view report reaches the server, which holds it.
        EXPECT_TRUE(server.WaitRequests(1, 5000));
        viewOpenAtDialog = server.Open() == 1;
        return MessageDialogResult::Ok;
    };
    HandleStartupMessage(17, QStringLiteral("http://news.example/"), QStringLiteral("Hi"), services);
    EXPECT_TRUE(viewOpenAtDialog) << "the dialog waited for the view report";
    EXPECT_EQ(SettingsStore::Instance().GetMessageShown(17), 1);

    // The click report is queued behind the held view report.
    EXPECT_FALSE(reporter->WaitIdle(std::chrono::milliseconds(300)));
    EXPECT_EQ(server.Requests().size(), 1u);

    QElapsedTimer ending;
    ending.start();
    reporter.reset();
    EXPECT_LT(ending.elapsed(), 2000) << "ending the reporter waited for the server";
    EXPECT_TRUE(WaitUntil([&] { return server.Open() == 0; }, 5000))
        << "the held request was not closed";
    EXPECT_EQ(server.Count("/clk_msg.asp"), 0u) << "a report still queued at the end is dropped";
}

// A report whose server trickles its headers ends at the request deadline,
// and the next report goes out after it.
TEST_F(MessageTest, ATricklingReportEndsAtItsDeadline)
{
    ScriptServer server([](const std::string& request, ScriptServer::Conn& conn) {
        if (RequestTarget(request).rfind("/clk_msg.asp", 0) == 0) {
            conn.Send(ScriptServer::Reply("200 OK", ""));
            return;
        }
        if (!conn.Send("HTTP/1.0 200 OK\r\n"))
            return;
        for (int i = 0; i < 150 && conn.Pause(200) && conn.Send("X-Slow: 1\r\n"); ++i) {
        }
    });
    MessageReporter reporter(std::chrono::milliseconds(1000));
    QElapsedTimer t;
    t.start();
    reporter.Post(QString::fromStdString(server.Url("/vw_msg.asp?msg=1&oem=1")));
    reporter.Post(QString::fromStdString(server.Url("/clk_msg.asp?msg=1&oem=1")));
    ASSERT_TRUE(reporter.WaitIdle(std::chrono::seconds(10)));
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(server.Count("/clk_msg.asp"), 1u);
}

TEST_F(MessageTest, BottomBarOpensOnlyWebLinks)
{
    CBottomWnd bottom;
    const struct {
        QString link;
        bool opened;
    } cases[] = {
        {QStringLiteral("http://l.example/"), true},
        {QStringLiteral("file:///bin/sh"), false},
        {QStringLiteral("/usr/bin/xterm"), false},
        {QStringLiteral("javascript:alert(1)"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        m_shell.urls.clear();
        bottom.SetRightButton(QStringLiteral("Link"), c.link);
        bottom.OnCommand(cmd::ID_RIGHT_LINK);
        EXPECT_EQ(m_shell.urls.size(), c.opened ? 1u : 0u);
    }
}

// Last in this file: after the application's exit no event loop of this
// thread runs until the application's own loop has run again.
TEST_F(MessageTest, DialogOpenWhenTheProgramEndsIsAbandoned)
{
    EXPECT_EQ(RunDialog(QStringLiteral("Hello"), QStringLiteral("http://news.example/"),
                        [](CMessageDlg&) { QCoreApplication::exit(0); }),
              MessageDialogResult::Abandoned);
    EXPECT_TRUE(m_shell.urls.empty());
}

}  // namespace

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    vantrel::test::AddAppEnvironment<QApplication>();
