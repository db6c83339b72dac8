// The WhoIs window, the two option pages and the main window's wiring of the
// Website Information and Sync System Clock commands, on Qt's offscreen
// platform, against scripted servers on 127.0.0.1. Each test works in a
// temporary current directory (the server list files) with the test's own
// settings store.
#include "QtPrinters.h"
#include "Recorders.h"
#include "ScriptedServer.h"
#include "app/CMainFrame.h"
#include "core/Strings.h"
#include "monitor/CIpIgnoreList.h"
#include "options/COptionsSheet.h"
#include "options/OptionsCommands.h"
#include "tools/whois/WhoIsQuery.h"
#include "core/WorkerShutdown.h"
#include "core/SettingsStore.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinMenu.h"
#include "tools/timesync/CClockCheckDlg.h"
#include "tools/timesync/COptTimeServerPage.h"
#include "tools/whois/CWhoIsDlg.h"
#include "tools/whois/CWhoIsPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Reply = ScriptedServer::Reply;

// Waits for a condition while events are handled; false when it did not come
// within `ms` (a bound against a hang, far above what it needs).
template <typename Condition>
bool WaitFor(Condition condition, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_whois_gui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

class WhoIsGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        m_running = DetachedWorkers::Running();
        // Whatever an earlier run left in the settings: no server outside
        // loopback, no synchronisation at start-up.
        const QString nobody = QStringLiteral("127.0.0.1:%1").arg(RefusingPort());
        SettingsStore::Instance().Set(settings::WhoIs, nobody);
        SettingsStore::Instance().Set(settings::TimeServer, nobody);
        SettingsStore::Instance().Set(settings::TimeSvrOpt, 0);
    }
    void TearDown() override
    {
        // Every worker a test started has ended before the next test.
        EXPECT_TRUE(WaitFor([&] { return DetachedWorkers::Running() == m_running; }));
        QDir::setCurrent(m_oldDir);
        SettingsStore::Instance().Set(settings::TimeSvrOpt, 0);
        qunsetenv("VANTREL_PROGRAM_FOLDER");
    }
    // The program folder whose lists the pages fall back on: the test's own,
    // holding the lists given (an empty text: no such file).
    void ShipLists(const QByteArray& whois, const QByteArray& tslist)
    {
        const QString folder = m_dir.filePath(QStringLiteral("program"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const auto& [name, bytes] : {std::pair{"whois.txt", whois}, std::pair{"tslist.txt", tslist}}) {
            QFile f(folder + QLatin1Char('/') + QLatin1String(name));
            f.remove();
            if (!bytes.isEmpty()) {
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(bytes);
            }
        }
        qputenv("VANTREL_PROGRAM_FOLDER", QFile::encodeName(folder));
    }
    void WriteFile(const char* name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    }
    template <typename T>
    static T* Child(QWidget* w, int id)
    {
        T* child = w->findChild<T*>(QString::number(id));
        EXPECT_NE(child, nullptr) << id;
        return child;
    }

    QTemporaryDir m_dir;
    QString m_oldDir;
    int m_running = 0;
};

ScriptedServer::Handler Answers()
{
    return [](const std::string& line) {
        if (line == "example.co.uk\r\n")
            return Reply{{"Domain: EXAMPLE.CO.UK\nRegistrant:\n  Example Ltd\n"}};
        if (line == "escape.example\r\n")
            return Reply{{"Domain: \x1b]0;owned\x07" "ESCAPE.EXAMPLE\x1b[2J\r\nStatus:\tactive\n"}};
        if (line == "long.example\r\n")
            return Reply{{"Terms: " + std::string(600, 'w') + " " + std::string(40, 'v') + "\n"}};
        if (line == "example.org\r\n")
            return Reply{{"Domain Name: EXAMPLE.ORG\n"}};
        if (line == "slow.example\r\n")
            return Reply{{}, 0, true};
        if (line == "empty.example\r\n")
            return Reply{{}};
        return Reply{{"No match\n"}};
    };
}

TEST(WhoIsPlacement, BesideTheMainWindowOrBelowItsTop)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect dialog(QPoint(700, 300), QSize(518, 325));
    const struct {
        const char* name;
        QRect anchor;
        QPoint at;
    } cases[] = {
        {"room on the left", QRect(1000, 100, 184, 425), QPoint(1000 - 518, 300)},
        {"exactly the width on the left is not room", QRect(518, 100, 184, 425), QPoint(702, 300)},
        {"room on the right", QRect(100, 100, 184, 425), QPoint(284, 300)},
        {"room on neither side", QRect(400, 100, 1200, 425), QPoint(700, 140)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWhoIsDlg::Placement(dialog, c.anchor, screen), c.at) << c.name;
    // A second screen to the right: its own left edge counts.
    EXPECT_EQ(CWhoIsDlg::Placement(dialog, QRect(2000, 0, 184, 425), QRect(1920, 0, 1920, 1080)),
              QPoint(2184, 300));
}

TEST_F(WhoIsGui, OpensOnTheRegistrableDomainAndShowsTheAnswer)
{
    ScriptedServer server(Answers(), true);
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));

    QPointer<CWhoIsDlg> dlg = new CWhoIsDlg(nullptr, QStringLiteral("shop.example.co.uk"), QRect(700, 100, 184, 425));
    QSignalSpy shown(dlg.data(), &CWhoIsDlg::resultShown);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Child<QLineEdit>(dlg, CWhoIsDlg::kDomainId)->text(), QStringLiteral("example.co.uk"));
    // Querying: the three controls are off and the running text shows.
    EXPECT_TRUE(dlg->IsQuerying());
    EXPECT_FALSE(Child<QPushButton>(dlg, CWhoIsDlg::kSearchId)->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dlg, CWhoIsDlg::kDomainId)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dlg, CWhoIsDlg::kPropertiesId)->isEnabled());
    EXPECT_EQ(Child<QPlainTextEdit>(dlg, CWhoIsDlg::kResultsId)->toPlainText(),
              QStringLiteral("Running WhoIs Query..."));

    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(dlg->ResultsText(), QStringLiteral("Registrant:\r\n  Example Ltd\r\n"));
    EXPECT_EQ(Child<QPlainTextEdit>(dlg, CWhoIsDlg::kResultsId)->toPlainText(),
              QStringLiteral("Registrant:\n  Example Ltd\n"));
    EXPECT_TRUE(Child<QPushButton>(dlg, CWhoIsDlg::kSearchId)->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>(dlg, CWhoIsDlg::kDomainId)->isEnabled());

    // Another domain, typed and searched with the button.
    QLineEdit* edit = Child<QLineEdit>(dlg, CWhoIsDlg::kDomainId);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("example.org"));
    QTest::mouseClick(Child<QPushButton>(dlg, CWhoIsDlg::kSearchId), Qt::LeftButton);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(dlg->ResultsText(), QStringLiteral("Domain Name: EXAMPLE.ORG\r\n"));
    ASSERT_TRUE(server.WaitHandled(2));
    EXPECT_EQ(server.Connections().at(1).line, "example.org\r\n");

    // Close: the window goes and deletes itself.
    QTest::mouseClick(Child<QPushButton>(dlg, CWhoIsDlg::kCloseId), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return dlg.isNull(); }, 20000));
}

// Control characters are shown as U+FFFD, long lines wrap at the box's width,
// and an empty answer says so.
TEST_F(WhoIsGui, AnswersAreShownHarmlesslyAndWrapped)
{
    ScriptedServer server(Answers(), true);
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));
    QPointer<CWhoIsDlg> dlg = new CWhoIsDlg(nullptr, QStringLiteral("escape.example"), QRect(700, 100, 184, 425));
    QSignalSpy shown(dlg.data(), &CWhoIsDlg::resultShown);
    ASSERT_TRUE(shown.wait(10000));
    auto* box = Child<QPlainTextEdit>(dlg, CWhoIsDlg::kResultsId);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("Domain: \uFFFD]0;owned\uFFFDESCAPE.EXAMPLE\uFFFD[2J\nStatus:\tactive\n"));

    QLineEdit* edit = Child<QLineEdit>(dlg, CWhoIsDlg::kDomainId);
    edit->setText(QStringLiteral("long.example"));
    dlg->OnOK();
    ASSERT_TRUE(shown.wait(10000));
    QTest::qWait(50);
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
    const QTextBlock first = box->document()->firstBlock();
    ASSERT_NE(first.layout(), nullptr);
    // 648 characters on a box about 500 pixels wide: several lines.
    EXPECT_GE(first.layout()->lineCount(), 3);
    for (int i = 0; i < first.layout()->lineCount(); ++i)
        EXPECT_LE(first.layout()->lineAt(i).naturalTextWidth(), box->viewport()->width()) << i;

    edit->setText(QStringLiteral("empty.example"));
    dlg->OnOK();
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(box->toPlainText(), QStringLiteral("The WhoIs server closed the connection without an answer."));
    dlg->OnCancel();
    EXPECT_TRUE(WaitFor([&] { return dlg.isNull(); }, 5000));
}

TEST_F(WhoIsGui, NoDomainStartsNoQuery)
{
    ScriptedServer server(Answers(), true);
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));
    QPointer<CWhoIsDlg> dlg = new CWhoIsDlg(nullptr, QString(), QRect(700, 100, 184, 425));
    EXPECT_FALSE(dlg->IsQuerying());
    EXPECT_EQ(dlg->ResultsText(), QString());
    EXPECT_TRUE(Child<QPushButton>(dlg, CWhoIsDlg::kSearchId)->isEnabled());
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return dlg.isNull(); }, 20000));
    EXPECT_TRUE(server.Connections().empty());
}

TEST_F(WhoIsGui, ClosingDuringAQueryStopsIt)
{
    ScriptedServer server(Answers(), true);
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));
    QPointer<CWhoIsDlg> dlg = new CWhoIsDlg(nullptr, QStringLiteral("slow.example"), QRect(700, 100, 184, 425));
    ASSERT_TRUE(server.WaitAccepted(1));
    QTest::mouseClick(Child<QPushButton>(dlg, CWhoIsDlg::kCloseId), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return dlg.isNull(); }, 20000));
    // The server sees the connection end; the worker ends and drops its result.
    ASSERT_TRUE(server.WaitHandled(1));
    EXPECT_TRUE(server.Connections().at(0).peerClosed);
}

// A query that could not be sent says why, word for word as vantrelctl
// does: a refused connection, a name with no address, no server at all.
TEST_F(WhoIsGui, AQueryThatCouldNotRunShowsItsCause)
{
    const int refusing = RefusingPort();
    const struct {
        QString setting;
        QString cause;  // a part of the reason the dialog must show
    } cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(refusing), QStringLiteral("Connection refused")},
        // A malformed name: getaddrinfo refuses it without asking any DNS server.
        {QStringLiteral("bad..name"), QStringLiteral("getaddrinfo(bad..name): ")},
        {QString(), QStringLiteral("no WhoIs server is set")},
    };
    for (const auto& c : cases) {
        SettingsStore::Instance().Set(settings::WhoIs, c.setting);
        QPointer<CWhoIsDlg> dlg = new CWhoIsDlg(nullptr, QStringLiteral("example.com"), QRect(700, 100, 184, 425));
        QSignalSpy shown(dlg.data(), &CWhoIsDlg::resultShown);
        ASSERT_TRUE(shown.wait(10000));
        const QString text = dlg->ResultsText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Could not run query for \"example.com\": "))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
        EXPECT_EQ(Child<QPlainTextEdit>(dlg, CWhoIsDlg::kResultsId)->toPlainText(), text);
        // The same words as vantrelctl prints.
        EXPECT_EQ(text, LookUpWhoIs(QStringLiteral("example.com"), nullptr, c.setting).failure);
        dlg->OnCancel();
        EXPECT_TRUE(WaitFor([&] { return dlg.isNull(); }, 20000));
    }
}

TEST_F(WhoIsGui, PropertiesShowsThePageInTheOptionsSheet)
{
    WriteFile("whois.txt", "whois.a.example\nwhois.b.example\n");
    SettingsStore::Instance().Set(settings::WhoIs, QStringLiteral("whois.a.example"));
    QPointer<CWhoIsDlg> dlg = new CWhoIsDlg(nullptr, QString(), QRect(700, 100, 184, 425), &RunWhoIsSheet);
    QString caption;
    QStringList tabs;
    bool modal = false;
    bool applyEnabled = true;
    // The sheet is modal: it is worked from inside its own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* opened = QApplication::activeModalWidget();
        auto* sheet = qobject_cast<COptionsSheet*>(opened);
        if (!sheet) {
            // Whatever opened instead must not hold the test for ever.
            if (opened)
                opened->close();
            ADD_FAILURE() << "the options sheet did not open";
            return;
        }
        caption = sheet->windowTitle();
        modal = sheet->isModal();
        for (int i = 0; i < sheet->Tabs()->count(); ++i)
            tabs.append(sheet->Tabs()->tabText(i));
        auto* apply = sheet->findChild<QPushButton*>(QString::number(COptionsSheet::kApplyId));
        ASSERT_NE(apply, nullptr);
        applyEnabled = apply->isEnabled();
        auto* page = sheet->findChild<CWhoIsPage*>();
        ASSERT_NE(page, nullptr);
        page->ServerCombo()->setCurrentIndex(1);
        applyEnabled = applyEnabled || apply->isEnabled();
        QTest::mouseClick(sheet->findChild<QPushButton*>(QString::number(COptionsSheet::kOkId)), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(dlg, CWhoIsDlg::kPropertiesId), Qt::LeftButton);
    EXPECT_EQ(caption, QStringLiteral("Options"));
    EXPECT_TRUE(modal);
    EXPECT_EQ(tabs, QStringList{"Who Is"});
    EXPECT_FALSE(applyEnabled);
    EXPECT_EQ(SettingsStore::Instance().Get(settings::WhoIs), QStringLiteral("whois.b.example"));
    dlg->OnCancel();
    EXPECT_TRUE(WaitFor([&] { return dlg.isNull(); }, 20000));
}

// A server typed into either page's field is stored and then used; one that
// does not read as "host" or "host:port" keeps the sheet open on its page.
TEST_F(WhoIsGui, TypedServersAreStoredOrKeepTheSheetOnThePage)
{
    ScriptedServer server(Answers(), true);
    SettingsStore::Instance().Set(settings::WhoIs, QStringLiteral("whois.stored.example"));
    SettingsStore::Instance().Set(settings::TimeServer, QStringLiteral("time.stored.example"));
    SettingsStore::Instance().Set(settings::TimeSvrOpt, 1);
    QWidget main;
    CIpIgnoreList list;
    const struct {
        QString title;
        StringSetting key;
        QString stored;
    } pages[] = {
        {QStringLiteral("Who Is"), settings::WhoIs, QStringLiteral("whois.stored.example")},
        {QStringLiteral("Time Sync"), settings::TimeServer, QStringLiteral("time.stored.example")},
    };
    for (const auto& p : pages) {
        auto sheet = MakeOptionsSheet(&main, list);
        sheet->show();
        int index = -1;
        for (int i = 0; i < sheet->PageCount(); ++i) {
            if (sheet->Tabs()->tabText(i) == p.title)
                index = i;
        }
        ASSERT_TRUE(sheet->SetCurrentPage(index)) << p.title.toStdString();
        QComboBox* combo = sheet->PageWidget(index)->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);

        RecordingPrompt prompt;
        combo->setEditText(QStringLiteral("bad host!"));
        sheet->accept();
        EXPECT_TRUE(sheet->isVisible()) << p.title.toStdString();
        EXPECT_EQ(sheet->CurrentPage(), index);
        EXPECT_FALSE(sheet->SetCurrentPage(0));
        // Once for OK, once for the tab.
        const QString invalid = QString::fromUtf8(strings::kToolServerInvalid);
        EXPECT_EQ(prompt.Texts(), (QStringList{invalid, invalid})) << p.title.toStdString();
        EXPECT_EQ(SettingsStore::Instance().Get(p.key), p.stored);

        combo->setEditText(QString::fromStdString(server.Address()));
        sheet->accept();
        EXPECT_EQ(sheet->result(), QDialog::Accepted) << p.title.toStdString();
        EXPECT_EQ(SettingsStore::Instance().Get(p.key), QString::fromStdString(server.Address()));
    }
    // The next lookup asks the typed server.
    const WhoIsResult r = LookUpWhoIs(QStringLiteral("example.org"), nullptr);
    EXPECT_EQ(r.text, QStringLiteral("Domain Name: EXAMPLE.ORG\r\n"));
}

TEST_F(WhoIsGui, LongListEntriesAreSkippedAndTheSheetFitsTheScreen)
{
    const QByteArray longest(253, 'n');
    const QByteArray lines = "a.example\n" + QByteArray(60000, 'w') + "\n" + longest + "\n";
    WriteFile("whois.txt", lines);
    WriteFile("tslist.txt", lines);
    const QStringList expected{"a.example", QString::fromLatin1(longest)};
    // The Who Is page adds the stored server (a loopback address, sorted first).
    EXPECT_EQ(Items(CWhoIsPage().ServerCombo()).mid(1), expected);
    EXPECT_EQ(Items(COptTimeServerPage().ServerCombo()), expected);

    QWidget main;
    CIpIgnoreList list;
    auto sheet = MakeOptionsSheet(&main, list);
    sheet->show();
    for (int i = 0; i < sheet->PageCount(); ++i)
        ASSERT_TRUE(sheet->SetCurrentPage(i));
    QTest::qWait(20);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(sheet->frameGeometry().width(), screen.width());
    EXPECT_LE(sheet->frameGeometry().height(), screen.height());
    // Even the longest host name leaves the box its own width.
    for (QComboBox* combo : sheet->findChildren<QComboBox*>())
        EXPECT_LT(combo->sizeHint().width(), 400) << combo->objectName().toStdString();
}

TEST_F(WhoIsGui, WhoIsPageListsTheFileAndTheStoredServer)
{
    WriteFile("whois.txt", "whois.b.example \r\n\r\n  whois.lead.example\nWHOIS.A.example\t\n");
    SettingsStore::Instance().Set(settings::WhoIs, QStringLiteral("whois.a"));
    {
        // Sorted ignoring case; the stored server selects the first entry it
        // begins, ignoring case.
        CWhoIsPage page;
        QComboBox* combo = Child<QComboBox>(&page, CWhoIsPage::kServerComboId);
        EXPECT_EQ(Items(combo), (QStringList{"  whois.lead.example", "WHOIS.A.example", "whois.b.example"}));
        EXPECT_EQ(combo->currentText(), QStringLiteral("WHOIS.A.example"));
        // Reset: the default server is not listed, so nothing changes.
        QTest::mouseClick(Child<QPushButton>(&page, CWhoIsPage::kResetId), Qt::LeftButton);
        EXPECT_EQ(combo->currentText(), QStringLiteral("WHOIS.A.example"));
        combo->setCurrentIndex(2);
        page.OnOK();
        EXPECT_EQ(SettingsStore::Instance().Get(settings::WhoIs), QStringLiteral("whois.b.example"));
    }
    {
        // A server that is not listed is added and selected; Reset finds the
        // default once it is listed.
        WriteFile("whois.txt", "whois.internic.net\nzz.example\n");
        SettingsStore::Instance().Set(settings::WhoIs, QStringLiteral("127.0.0.1:4343"));
        CWhoIsPage page;
        QComboBox* combo = page.ServerCombo();
        EXPECT_EQ(Items(combo), (QStringList{"127.0.0.1:4343", "whois.internic.net", "zz.example"}));
        EXPECT_EQ(combo->currentText(), QStringLiteral("127.0.0.1:4343"));
        page.OnReset();
        EXPECT_EQ(combo->currentText(), QStringLiteral("whois.internic.net"));
        // An empty field does not empty the stored server; typed text that
        // reads as a server is taken.
        combo->setEditText(QString());
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(SettingsStore::Instance().Get(settings::WhoIs), QStringLiteral("127.0.0.1:4343"));
        combo->setEditText(QStringLiteral("typed.example"));
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(SettingsStore::Instance().Get(settings::WhoIs), QStringLiteral("typed.example"));
        SettingsStore::Instance().Set(settings::WhoIs, QStringLiteral("127.0.0.1:4343"));
    }
    {
        // No file, and none shipped: the list holds only the current server.
        ShipLists({}, {});
        QFile::remove(m_dir.filePath(QStringLiteral("whois.txt")));
        CWhoIsPage page;
        EXPECT_EQ(Items(page.ServerCombo()), QStringList{"127.0.0.1:4343"});
    }
}

// Started from a folder without lists (no --data-folder), the pages show
// the lists shipped in the program folder; a list in the current folder is
// the user's and wins.
TEST_F(WhoIsGui, WithoutListsInTheCurrentFolderThePagesShowTheShippedOnes)
{
    ShipLists("whois.shipped.example\n", "time-b.shipped.example\ntime-a.shipped.example\n");
    SettingsStore::Instance().Set(settings::WhoIs, QStringLiteral("whois.shipped.example"));
    SettingsStore::Instance().Set(settings::TimeServer, QStringLiteral("time-a.shipped"));
    {
        CWhoIsPage whois;
        EXPECT_EQ(Items(whois.ServerCombo()), QStringList{"whois.shipped.example"});
        COptTimeServerPage time;
        EXPECT_EQ(Items(time.ServerCombo()), (QStringList{"time-a.shipped.example", "time-b.shipped.example"}));
        EXPECT_EQ(time.ServerCombo()->currentText(), QStringLiteral("time-a.shipped.example"));
    }
    WriteFile("whois.txt", "whois.mine.example\n");
    WriteFile("tslist.txt", "");
    {
        CWhoIsPage whois;
        EXPECT_EQ(Items(whois.ServerCombo()), (QStringList{"whois.mine.example", "whois.shipped.example"}))
            << "the stored server is added to the user's list, not the shipped one";
        COptTimeServerPage time;
        EXPECT_EQ(time.ServerCombo()->count(), 0) << "an emptied list stays empty";
    }
}

TEST_F(WhoIsGui, TimeSyncPageRules)
{
    SettingsStore::Instance().Set(settings::TimeServer, QStringLiteral("stored.example"));
    ShipLists({}, {});
    {
        // No list, nothing selected: OK keeps the stored server.
        COptTimeServerPage page;
        QComboBox* combo = Child<QComboBox>(&page, COptTimeServerPage::kServerComboId);
        EXPECT_EQ(combo->count(), 0);
        EXPECT_FALSE(combo->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(&page, COptTimeServerPage::kDoNotSetId)->isChecked());
        combo->setEditText(QStringLiteral("typed.example"));
        page.OnOK();
        EXPECT_EQ(SettingsStore::Instance().Get(settings::TimeServer), QStringLiteral("stored.example"));
        EXPECT_EQ(SettingsStore::Instance().Get(settings::TimeSvrOpt), 0);
    }
    WriteFile("tslist.txt", "time-b.example\r\nTIME-A.example  \n\n");
    SettingsStore::Instance().Set(settings::TimeServer, QStringLiteral("time-a"));
    {
        COptTimeServerPage page;
        QComboBox* combo = page.ServerCombo();
        EXPECT_EQ(Items(combo), (QStringList{"TIME-A.example", "time-b.example"}));
        EXPECT_EQ(combo->currentText(), QStringLiteral("TIME-A.example"));
        // The list follows the radio group.
        QTest::mouseClick(Child<QRadioButton>(&page, COptTimeServerPage::kSetAtStartId), Qt::LeftButton);
        EXPECT_TRUE(combo->isEnabled());
        QTest::mouseClick(Child<QRadioButton>(&page, COptTimeServerPage::kDoNotSetId), Qt::LeftButton);
        EXPECT_FALSE(combo->isEnabled());
        QTest::mouseClick(Child<QRadioButton>(&page, COptTimeServerPage::kSetAtStartId), Qt::LeftButton);
        combo->setCurrentIndex(1);
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(SettingsStore::Instance().Get(settings::TimeServer), QStringLiteral("time-b.example"));
        EXPECT_EQ(SettingsStore::Instance().Get(settings::TimeSvrOpt), 1);
    }
    SettingsStore::Instance().Set(settings::TimeServer, QStringLiteral("unlisted.example"));
    SettingsStore::Instance().Set(settings::TimeSvrOpt, 2);
    {
        // Not listed: not added, nothing selected. A stored option other than
        // 0 or 1 checks neither button and stays as it was.
        COptTimeServerPage page;
        EXPECT_EQ(page.ServerCombo()->count(), 2);
        EXPECT_EQ(page.ServerCombo()->currentIndex(), -1);
        EXPECT_FALSE(page.ServerCombo()->isEnabled());
        EXPECT_FALSE(Child<QRadioButton>(&page, COptTimeServerPage::kDoNotSetId)->isChecked());
        EXPECT_FALSE(Child<QRadioButton>(&page, COptTimeServerPage::kSetAtStartId)->isChecked());
        page.OnOK();
        EXPECT_EQ(SettingsStore::Instance().Get(settings::TimeServer), QStringLiteral("unlisted.example"));
        EXPECT_EQ(SettingsStore::Instance().Get(settings::TimeSvrOpt), 2);
    }
}

// The main window's wiring, with a time server and a WhoIs server of the
// test's own.
class MainFrameTools : public WhoIsGui {
protected:
    // The window, closed as the program closes it when the scope ends, also
    // after a failed assertion: its plain destruction with workers running
    // would end the process with status 0 (_exit), which must never pass for
    // success.
    class Frame {
    public:
        explicit Frame(int running) : m_running(running), m_frame(std::make_unique<CMainFrame>())
        {
            EXPECT_TRUE(m_frame->Create());
        }
        ~Frame()
        {
            const bool idle = WaitFor([&] { return DetachedWorkers::Running() == m_running; });
            if (!idle) {
                ADD_FAILURE() << "a worker is still running; the window is left open";
                (void)m_frame.release();
                return;
            }
            m_frame->close();
            SetPromptService(nullptr);  // the close puts its own in place
            m_frame.reset();
        }
        CMainFrame* operator->() const { return m_frame.get(); }
        CMainFrame* get() const { return m_frame.get(); }

    private:
        int m_running;
        std::unique_ptr<CMainFrame> m_frame;
    };

    static std::vector<CWhoIsDlg*> WhoIsWindows()
    {
        std::vector<CWhoIsDlg*> found;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<CWhoIsDlg*>(w); dlg && dlg->isVisible())
                found.push_back(dlg);
        }
        return found;
    }
};

// A Time Protocol server that tells this machine's time.
ScriptedServer::Handler TimeNow()
{
    return [](const std::string&) {
        const auto unix = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        const auto v = static_cast<std::uint32_t>(std::uint64_t(unix) + 2208988800u);
        return Reply{{std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}}};
    };
}

TEST_F(MainFrameTools, StartUpSynchronisesOnlyForTheValueOneAndSilently)
{
    ScriptedServer time(TimeNow(), false);
    SettingsStore::Instance().Set(settings::TimeServer, QString::fromStdString(time.Address()));
    const ClockSetResult refused{ClockSetStatus::Refused, QStringLiteral("org.freedesktop.timedate1.SetTime: denied")};
    const struct {
        int option;
        ClockSetResult answer;
    } cases[] = {{2, {}}, {0, {}}, {1, {}}, {1, refused}};
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SettingsStore::Instance().Set(settings::TimeSvrOpt, c.option);
        RecordingClockSetter setter(c.answer);
        RecordingPrompt prompt;
        Frame frame(m_running);
        if (c.option == 1) {
            ++connections;
            ASSERT_TRUE(WaitFor([&] { return setter.Calls().size() == std::size_t(1); }, 10000));
            // Nobody asked for it: no password prompt.
            EXPECT_FALSE(setter.Interactive()[0]);
        }
        EXPECT_TRUE(WaitFor([&] { return DetachedWorkers::Running() == m_running; }, 10000));
        EXPECT_EQ(time.Connections().size(), connections) << c.option;
        // Silent at start-up, also when the clock could not be set.
        EXPECT_TRUE(prompt.Boxes().empty()) << c.option << " " << c.answer.detail.toStdString();
    }
}

TEST_F(MainFrameTools, SyncCommandConfirmsASetClock)
{
    ScriptedServer time(TimeNow(), false);
    SettingsStore::Instance().Set(settings::TimeServer, QString::fromStdString(time.Address()));
    RecordingClockSetter setter;
    RecordingPrompt prompt;
    Frame frame(m_running);
    frame->OnCommand(cmd::ID_SYNC_CLOCK);
    EXPECT_TRUE(WaitFor([&] { return prompt.Boxes().size() == std::size_t(1); }, 10000));
    EXPECT_EQ(prompt.Texts(), QStringList{"Your System's clock has been updated to Atomic Time."});
    ASSERT_EQ(setter.Calls().size(), 1u);
    EXPECT_TRUE(setter.Interactive()[0]);
    EXPECT_TRUE(WaitFor([&] { return DetachedWorkers::Running() == m_running; }, 10000));
}

// The command shows at once that the clock is being checked while the
// server keeps it waiting (as a name that does not resolve does); the box
// goes once the answer came, and its Cancel abandons the synchronisation.
TEST_F(MainFrameTools, SyncCommandShowsTheCheckAtOnceAndCancelAbandonsIt)
{
    const auto checkBox = [] () -> QDialog* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(CClockCheckDlg::kObjectName) && w->isVisible())
                return qobject_cast<QDialog*>(w);
        }
        return nullptr;
    };
    RecordingClockSetter setter;
    RecordingPrompt prompt;
    Frame frame(m_running);

    // A server that answers after 800 ms.
    ScriptedServer slow(
        [](const std::string& line) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            return TimeNow()(line);
        },
        false);
    const QString slowAddress = QString::fromStdString(slow.Address());
    SettingsStore::Instance().Set(settings::TimeServer, slowAddress);
    QElapsedTimer shownAfter;
    shownAfter.start();
    frame->OnCommand(cmd::ID_SYNC_CLOCK);
    ASSERT_TRUE(WaitFor([&] { return checkBox() != nullptr; }, 200)) << "no box within 200 ms";
    EXPECT_LT(shownAfter.elapsed(), 200);
    QDialog* box = checkBox();
    EXPECT_FALSE(box->isModal()) << "the monitor goes on while the clock is checked";
    QLabel* label = box->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(slowAddress)) << label->text().toStdString();
    EXPECT_NE(box->findChild<QPushButton*>(QString::number(CClockCheckDlg::kCancelId)), nullptr);
    EXPECT_TRUE(prompt.Boxes().empty());
    ASSERT_TRUE(WaitFor([&] { return prompt.Boxes().size() == std::size_t(1); }));
    EXPECT_EQ(prompt.Texts(), QStringList{"Your System's clock has been updated to Atomic Time."});
    EXPECT_TRUE(WaitFor([&] { return checkBox() == nullptr; }, 1000)) << "the box stays after the answer";
    EXPECT_EQ(setter.Calls().size(), 1u);

    // A server that accepts and never answers: Cancel ends the wait, says
    // nothing and leaves the clock alone.
    ScriptedServer held([](const std::string&) { return Reply{{}, 0, true}; }, false);
    SettingsStore::Instance().Set(settings::TimeServer, QString::fromStdString(held.Address()));
    frame->OnCommand(cmd::ID_SYNC_CLOCK);
    ASSERT_TRUE(WaitFor([&] { return checkBox() != nullptr; }, 200)) << "no box within 200 ms";
    ASSERT_TRUE(held.WaitAccepted(1));
    QTest::mouseClick(checkBox()->findChild<QPushButton*>(QString::number(CClockCheckDlg::kCancelId)),
                      Qt::LeftButton);
    EXPECT_EQ(checkBox(), nullptr);
    // The worker lets go of the connection well before the exchange's 10 s.
    QElapsedTimer stopped;
    stopped.start();
    ASSERT_TRUE(held.WaitHandled(1));
    EXPECT_TRUE(held.Connections().at(0).peerClosed);
    EXPECT_TRUE(WaitFor([&] { return DetachedWorkers::Running() == m_running; }, 10000));
    EXPECT_LT(stopped.elapsed(), 5000);
    EXPECT_EQ(prompt.Boxes().size(), 1u) << prompt.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(setter.Calls().size(), 1u);
}

TEST_F(MainFrameTools, WebsiteInformationOpensWhoIsForTheWebsite)
{
    ScriptedServer server(Answers(), true);
    SettingsStore::Instance().Set(settings::WhoIs, QString::fromStdString(server.Address()));
    Frame frame(m_running);

    // "N/A": an empty domain and no query.
    frame->WebStats()->SetWebsiteName(QStringLiteral("N/A"));
    frame->OnCommand(cmd::ID_WEBSITE_INFO);
    std::vector<CWhoIsDlg*> open = WhoIsWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->Domain(), QString());
    EXPECT_FALSE(open[0]->IsQuerying());
    EXPECT_EQ(open[0]->parentWidget(), frame.get());
    open[0]->OnCancel();
    EXPECT_TRUE(WaitFor([&] { return WhoIsWindows().empty(); }, 20000));

    // The website panel's "URL" button, for a four-label name.
    frame->WebStats()->SetWebsiteName(QStringLiteral("shop.example.co.uk"));
    QWidget* url = frame->WebStats()->findChild<QWidget*>(QString::number(cmd::ID_URL_BUTTON));
    ASSERT_NE(url, nullptr);
    QTest::mouseClick(url, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return WhoIsWindows().size() == std::size_t(1); }, 20000));
    CWhoIsDlg* dlg = WhoIsWindows()[0];
    EXPECT_EQ(dlg->Domain(), QStringLiteral("example.co.uk"));
    // The answer may have come while the window was looked for.
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsQuerying(); }));
    EXPECT_EQ(dlg->ResultsText(), QStringLiteral("Registrant:\r\n  Example Ltd\r\n"));
    dlg->OnCancel();
    EXPECT_TRUE(WaitFor([&] { return WhoIsWindows().empty(); }, 20000));
}

}  // namespace
