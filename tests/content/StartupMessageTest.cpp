// The start-up message dialog and its handling: the text with its line
// breaks, the Website button, Enter, Escape; the view report before the
// dialog, the click report after Website, the seen-message store; links from
// the server that are not web pages are never opened.
#include "QtPrinters.h"
#include "ScriptedContentServer.h"

#include "content/CMessageDlg.h"
#include "content/StartupMessage.h"
#include "core/SettingsStore.h"
#include "platform/Shell.h"
#include "skin/CBottomWnd.h"
#include "skin/SkinMenu.h"

#include <QApplication>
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
    std::vector<std::string> seenAtDialog;
    MessageDialogResult next = MessageDialogResult::Ok;
    int dialogs = 0;
    StartupMessageServices services;
    services.readOem = [&] {
        ++oemReads;
        return 37;
    };
    services.runDialog = [&](const QString& text, const QString& link) {
        ++dialogs;
        EXPECT_EQ(text, QStringLiteral("Hi\\nthere"));
        EXPECT_EQ(link, QStringLiteral("http://news.example/"));
        std::vector<Request> r = m_server.Requests();
        seenAtDialog.push_back(r.empty() ? std::string() : r.back().target);
        return next;
    };

    // Website: the view report before the dialog, the click report after it.
    HandleStartupMessage(17, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    std::vector<Request> r = m_server.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(seenAtDialog, std::vector<std::string>{"/vw_msg.asp?msg=17&oem=37"});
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
    r = m_server.Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].target, "/vw_msg.asp?msg=18&oem=37");
    EXPECT_EQ(store.GetMessageShown(18), 1);

    // The program ended with the dialog open: shown again at the next start.
    next = MessageDialogResult::Abandoned;
    HandleStartupMessage(19, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    EXPECT_EQ(store.GetMessageShown(19), 0);
    EXPECT_EQ(m_server.Requests().size(), 4u);

    // An unreachable server still gets the dialog shown.
    qputenv("VANTREL_CONTENT_URL", "http://127.0.0.1:9");
    next = MessageDialogResult::Ok;
    HandleStartupMessage(20, QStringLiteral("http://news.example/"), QStringLiteral("Hi\\nthere"),
                         services);
    EXPECT_EQ(dialogs, 4);
    EXPECT_EQ(store.GetMessageShown(20), 1);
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
