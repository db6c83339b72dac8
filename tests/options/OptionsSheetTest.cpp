// The options sheet and its pages on Qt's offscreen platform, against a
// settings store, autostart folder and ignore list of the test's own.
#include "OptionsTestSupport.h"
#include "QtPrinters.h"
#include "core/SettingsStore.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CountedLinks.h"
#include "options/COptAboutPage.h"
#include "options/COptGeneralPage.h"
#include "options/COptIgnoreIP.h"
#include "options/COptProxyPage.h"
#include "options/COptionsSheet.h"
#include "options/OptionsCommands.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <QTabWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new OptionsGuiEnvironment("test_options_sheet"));

// Looks a widget up by the object name made from its numeric id, so id 1034 is found under the
// name "1034". findChild searches all descendants, so where ids repeat across pages the widget
// passed in must be the page and not the whole sheet. A missing child records a non-fatal failure
// that carries the id, and the function still returns null.
template <typename T>
T* Child(QWidget* w, int id)
{
    T* child = w->findChild<T*>(QString::number(id));
    EXPECT_NE(child, nullptr) << id;
    return child;
}

// Reads the flag from the widget's own window flags. The keep-on-top test checks the native
// window's flags separately.
bool IsAlwaysOnTopHint(const QWidget& w)
{
    return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// The sheet is expected to create or delete this file under the test's private home when the
// Startup box is ticked or cleared and OK is pressed.
QString AutostartEntry()
{
    return PrivateHome().filePath(QStringLiteral("config/autostart/vantrel.desktop"));
}

class OptionsSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        // The stand-in main window: on screen and on top, as the monitor starts.
        m_main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_main.setGeometry(40, 50, 184, 425);
        m_main.show();
        // Starts every test with no autostart entry, so the Startup box opens unticked and the
        // first pass of the autostart test expects the file to be absent.
        QFile::remove(AutostartEntry());
    }
    // qobject_cast finds the first page of exactly this class or a subclass. When no page matches,
    // a non-fatal failure is recorded and null is returned.
    template <typename Page>
    Page* PageOf(COptionsSheet& sheet)
    {
        for (int i = 0; i < sheet.PageCount(); ++i)
            if (auto* p = qobject_cast<Page*>(sheet.PageWidget(i)))
                return p;
        ADD_FAILURE() << "no such page";
        return nullptr;
    }
    // Matches the tab's visible text exactly and returns -1 when no tab has that title; callers
    // hand the result straight to SetCurrentPage.
    int IndexOf(COptionsSheet& sheet, const QString& title)
    {
        for (int i = 0; i < sheet.PageCount(); ++i)
            if (sheet.Tabs()->tabText(i) == title)
                return i;
        return -1;
    }

    QTemporaryDir m_dir;
    // Built from m_dir's path, so it must stay declared after m_dir.
    CIpIgnoreList m_list{m_dir.filePath(QStringLiteral("ipignore.dat"))};
    QWidget m_main;
};

// Checks the seven tab titles in order, that the first page is current, that Apply stays disabled
// on every page, and that Help is enabled on page 0 only and is routed through the shell service.
TEST_F(OptionsSheet, SevenPagesInOrderApplyNeverEnabledHelpOnGeneralOnly)
{
    auto sheet = MakeOptionsSheet(&m_main, m_list);
    EXPECT_EQ(sheet->windowTitle(), "Options");
    EXPECT_EQ(sheet->parentWidget(), &m_main);
    QStringList titles;
    for (int i = 0; i < sheet->PageCount(); ++i)
        titles << sheet->Tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"General", "Proxy Settings", "Time Sync", "Clearpace", "Who Is",
                                   "IP Ignore", "About"}));
    EXPECT_EQ(sheet->CurrentPage(), 0);
    auto* apply = Child<QPushButton>(sheet.get(), COptionsSheet::kApplyId);
    auto* help = Child<QPushButton>(sheet.get(), COptionsSheet::kHelpId);
    // isVisible is true only once the sheet is shown, so the Help check has to come after show().
    sheet->show();
    EXPECT_TRUE(help->isVisible());
    for (int i = 0; i < sheet->PageCount(); ++i) {
        ASSERT_TRUE(sheet->SetCurrentPage(i));
        EXPECT_FALSE(apply->isEnabled()) << i;
        EXPECT_EQ(help->isEnabled(), i == 0) << i;
    }

    // Help on General opens help context 4 through the shell.
    struct RecordingShell : IShellService {
        bool OpenUrl(const QString& url) override { return opened << url, true; }
        bool OpenLocalFile(const QString& path) override { return opened << path, true; }
        QStringList opened;
    } shell;
    SetShellService(&shell);
    qputenv("VANTREL_PROGRAM_FOLDER", QFile::encodeName(m_dir.path()));
    QDir().mkpath(m_dir.filePath(QStringLiteral("help")));
    QFile page(m_dir.filePath(QStringLiteral("help/context-4.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    ASSERT_TRUE(sheet->SetCurrentPage(0));
    help->click();
    // Restored before the assertion, because the recording shell is a local and must not stay
    // installed for later tests once it is destroyed.
    SetShellService(nullptr);
    qunsetenv("VANTREL_PROGRAM_FOLDER");
    EXPECT_EQ(shell.opened, QStringList{page.fileName()});

    // The About sheet has a single About page, and its Help button is hidden.
    auto about = MakeAboutSheet(&m_main);
    about->show();
    EXPECT_EQ(about->windowTitle(), "Options");
    ASSERT_EQ(about->PageCount(), 1);
    EXPECT_EQ(about->Tabs()->tabText(0), "About");
    EXPECT_FALSE(Child<QPushButton>(about.get(), COptionsSheet::kHelpId)->isVisible());
}

TEST_F(OptionsSheet, OkAtOnceStoresNothingAndProxyValuesOnlyOnceItsTabWasShown)
{
    // Snapshot of every stored value; the whole map is compared again after each sheet has been
    // destroyed at the end of its block.
    const QMap<QString, QString> before = StoredValues();
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        sheet->show();
        sheet->accept();
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
    EXPECT_EQ(StoredValues(), before);
    // Accepting without changes leaves the main window on top.
    EXPECT_TRUE(IsAlwaysOnTopHint(m_main));

    // With the Proxy tab shown, its three values are written, unchanged or not.
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        sheet->show();
        // Visiting the Proxy tab and leaving it is enough for OK to write the page's three values,
        // here the defaults 0, empty and 80.
        ASSERT_TRUE(sheet->SetCurrentPage(IndexOf(*sheet, "Proxy Settings")));
        ASSERT_TRUE(sheet->SetCurrentPage(0));
        sheet->accept();
    }
    QMap<QString, QString> expected = before;
    expected.insert(QStringLiteral("Proxy/CurrTransRate"), QStringLiteral("0"));
    expected.insert(QStringLiteral("Proxy/ProxyAddress"), QString());
    expected.insert(QStringLiteral("Proxy/ProxyPort"), QStringLiteral("80"));
    EXPECT_EQ(StoredValues(), expected);
}

// Changes two General boxes, including the autostart tick, and the proxy port. Reject must leave
// the store, the autostart file and the on-top flag exactly as they were.
TEST_F(OptionsSheet, CancelStoresNothing)
{
    const QMap<QString, QString> before = StoredValues();
    auto sheet = MakeOptionsSheet(&m_main, m_list);
    sheet->show();
    Child<QCheckBox>(PageOf<COptGeneralPage>(*sheet), COptGeneralPage::kKeepOnTopId)->setChecked(false);
    Child<QCheckBox>(PageOf<COptGeneralPage>(*sheet), COptGeneralPage::kStartupId)->setChecked(true);
    ASSERT_TRUE(sheet->SetCurrentPage(1));
    auto* proxy = PageOf<COptProxyPage>(*sheet);
    Child<QLineEdit>(proxy, COptProxyPage::kPortId)->setText(QStringLiteral("3128"));
    sheet->reject();
    EXPECT_EQ(StoredValues(), before);
    EXPECT_FALSE(QFile::exists(AutostartEntry()));
    EXPECT_TRUE(IsAlwaysOnTopHint(m_main));
}

TEST_F(OptionsSheet, KeepOnTopOffTakesEffectAtOnceAndIsStored)
{
    // The native window, its id and its position are captured first, so the test can show that
    // changing the flag does not recreate, move or hide the window.
    QWindow* native = m_main.windowHandle();
    ASSERT_NE(native, nullptr);
    const WId id = m_main.winId();
    const QPoint pos = m_main.pos();
    // The fixture's window starts on top, so the box starts ticked. Pass one clears it and pass
    // two ticks it again, and each time the box should show the opposite of the value about to be
    // set.
    for (const bool onTop : {false, true}) {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        sheet->show();
        auto* check = Child<QCheckBox>(PageOf<COptGeneralPage>(*sheet), COptGeneralPage::kKeepOnTopId);
        EXPECT_EQ(check->isChecked(), !onTop);
        check->setChecked(onTop);
        sheet->accept();
        EXPECT_EQ(IsAlwaysOnTopHint(m_main), onTop);
        EXPECT_EQ(native->flags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        // Stored as 1 when on top and 0 when not.
        EXPECT_EQ(SettingsStore::Instance().Get(settings::KeepOnTop), onTop ? 1 : 0);
        // Not hidden, moved or re-created on the way.
        EXPECT_TRUE(m_main.isVisible());
        EXPECT_EQ(m_main.windowHandle(), native);
        EXPECT_EQ(m_main.winId(), id);
        EXPECT_EQ(m_main.pos(), pos);
    }
}

TEST_F(OptionsSheet, GeneralStoresEachChangedValue)
{
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::StayConnected, 0);
    store.Set(settings::StartMinimized, 1);
    // ToolTip 1 shows as the speed radio, and choosing the user-IP radio is expected to store 2.
    store.Set(settings::ToolTip, 1);
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        // Page by page: ids repeat across pages (1034 is also on Time Sync).
        auto* page = PageOf<COptGeneralPage>(*sheet);
        EXPECT_FALSE(Child<QCheckBox>(page, COptGeneralPage::kStayConnectedId)->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(page, COptGeneralPage::kStartMinimizedId)->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(page, COptGeneralPage::kTipSpeedId)->isChecked());
        Child<QCheckBox>(page, COptGeneralPage::kStayConnectedId)->setChecked(true);
        Child<QCheckBox>(page, COptGeneralPage::kStartMinimizedId)->setChecked(false);
        Child<QRadioButton>(page, COptGeneralPage::kTipUserIpId)->setChecked(true);
        sheet->accept();
    }
    EXPECT_EQ(store.Get(settings::StayConnected), 1);
    EXPECT_EQ(store.Get(settings::StartMinimized), 0);
    EXPECT_EQ(store.Get(settings::ToolTip), 2);

    // A tooltip choice the page has no button for is kept.
    store.Set(settings::ToolTip, 7);
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        sheet->accept();
    }
    EXPECT_EQ(store.Get(settings::ToolTip), 7);
}

// "Website:" shows the stored rule, stores the choice, and keeps a value it
// does not know unless another choice is made.
TEST_F(OptionsSheet, WebsiteRuleRoundTripsThroughTheGeneralPage)
{
    // WebsiteRule holds the combo's index: 0 for the last connection and 1 for the busiest.
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::WebsiteRule, 0);
    const auto combo = [this](COptionsSheet& sheet) {
        return Child<QComboBox>(PageOf<COptGeneralPage>(sheet), COptGeneralPage::kWebsiteRuleId);
    };
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        QComboBox* box = combo(*sheet);
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(0), "Last connection");
        EXPECT_EQ(box->itemText(1), "Busiest connection");
        EXPECT_EQ(box->currentIndex(), 0);
        box->setCurrentIndex(1);
        sheet->accept();
    }
    EXPECT_EQ(store.Get(settings::WebsiteRule), 1);
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        EXPECT_EQ(combo(*sheet)->currentIndex(), 1);
        combo(*sheet)->setCurrentIndex(0);
        sheet->reject();  // Cancel stores nothing
    }
    EXPECT_EQ(store.Get(settings::WebsiteRule), 1);
    // 9 lies outside the combo's two items. The combo falls back to index 0, yet OK without a
    // change keeps 9.
    store.Set(settings::WebsiteRule, 9);
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        EXPECT_EQ(combo(*sheet)->currentIndex(), 0);
        sheet->accept();
    }
    EXPECT_EQ(store.Get(settings::WebsiteRule), 9);
}

TEST_F(OptionsSheet, CountTrafficOfRoundTripsByNameAndKeepsAbsentLinks)
{
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::CountAutomatic, 1);
    // A USB adapter unplugged since it was chosen.
    store.Set(settings::CountInterfaces, QStringLiteral("enx00e04c680001"));
    const auto list = [this](COptionsSheet& sheet) {
        return Child<QListWidget>(PageOf<COptGeneralPage>(sheet), COptGeneralPage::kCountListId);
    };
    // Items are matched by the name held in UserRole, because the shown text can carry a suffix
    // such as " (not present)".
    const auto item = [](QListWidget* l, const QString& name) -> QListWidgetItem* {
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->data(Qt::UserRole).toString() == name)
                return l->item(i);
        return nullptr;
    };
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        auto* page = PageOf<COptGeneralPage>(*sheet);
        EXPECT_TRUE(Child<QRadioButton>(page, COptGeneralPage::kCountAutomaticId)->isChecked());
        QListWidget* links = list(*sheet);
        // The list stays disabled while Automatic is chosen and becomes enabled with Count These.
        EXPECT_FALSE(links->isEnabled());
        // In its group, beside the radios, over no other control.
        for (QGroupBox* group : page->findChildren<QGroupBox*>()) {
            if (group->title() == QLatin1String("Count Traffic Of"))
                EXPECT_TRUE(group->geometry().contains(links->geometry()));
            else
                EXPECT_FALSE(group->geometry().intersects(links->geometry())) << qPrintable(group->title());
        }
        EXPECT_FALSE(Child<QRadioButton>(page, COptGeneralPage::kCountTheseId)->geometry().intersects(links->geometry()));
        QListWidgetItem* absent = item(links, QStringLiteral("enx00e04c680001"));
        ASSERT_NE(absent, nullptr);
        EXPECT_EQ(absent->text(), "enx00e04c680001 (not present)");
        EXPECT_EQ(absent->checkState(), Qt::Checked);
        EXPECT_EQ(item(links, QStringLiteral("lo")), nullptr);  // loopback never counts
        Child<QRadioButton>(page, COptGeneralPage::kCountTheseId)->setChecked(true);
        EXPECT_TRUE(links->isEnabled());
        // Clearing the absent link and ticking every other one makes the expected stored list
        // independent of the machine's links: it must simply omit the absent name.
        absent->setCheckState(Qt::Unchecked);
        // Whatever the test machine's links are, the stored names are the ticked ones.
        for (int i = 0; i < links->count(); ++i)
            if (links->item(i) != absent)
                links->item(i)->setCheckState(Qt::Checked);
        sheet->accept();
    }
    EXPECT_EQ(store.Get(settings::CountAutomatic), 0);
    // Reads the choice back through the same path the monitor uses. Names are byte arrays, so the
    // search uses a QByteArray.
    const LinkChoice stored = LinkChoice::Stored();
    EXPECT_FALSE(stored.automatic);
    EXPECT_EQ(std::find(stored.names.begin(), stored.names.end(), QByteArray("enx00e04c680001")),
              stored.names.end());
    {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        auto* page = PageOf<COptGeneralPage>(*sheet);
        EXPECT_TRUE(Child<QRadioButton>(page, COptGeneralPage::kCountTheseId)->isChecked());
        EXPECT_TRUE(list(*sheet)->isEnabled());
        // Every stored name must come back as a ticked item in a freshly built sheet.
        for (const QByteArray& name : stored.names) {
            QListWidgetItem* it = item(list(*sheet), QString::fromUtf8(name));
            ASSERT_NE(it, nullptr) << name.constData();
            EXPECT_EQ(it->checkState(), Qt::Checked);
        }
        Child<QRadioButton>(page, COptGeneralPage::kCountAutomaticId)->setChecked(true);
        sheet->reject();  // Cancel stores nothing
    }
    // Choosing Automatic and then cancelling leaves the stored 0.
    EXPECT_EQ(store.Get(settings::CountAutomatic), 0);
}

TEST_F(OptionsSheet, AutostartEntryAppearsAndDisappears)
{
    // Passes on, off, on. SetUp removed the entry, so the first pass expects an unticked box, and
    // each later pass sees what the one before it wrote.
    for (const bool on : {true, false, true}) {
        auto sheet = MakeOptionsSheet(&m_main, m_list);
        auto* check = Child<QCheckBox>(PageOf<COptGeneralPage>(*sheet), COptGeneralPage::kStartupId);
        EXPECT_EQ(check->isChecked(), !on) << "the box shows whether the entry exists";
        check->setChecked(on);
        sheet->accept();
        EXPECT_EQ(QFile::exists(AutostartEntry()), on);
    }
    QFile entry(AutostartEntry());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n"))) << text.toStdString();
    // The Exec line must name this test program's own path followed by --data-folder.
    const QString exec = QStringLiteral("Exec=%1 --data-folder\n").arg(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(text.contains(exec)) << text.toStdString();
}

TEST_F(OptionsSheet, ProxyFieldsFollowTheRadiosAndABadPortKeepsThePageOpen)
{
    // Catches message texts instead of showing message boxes.
    RecordingPrompt prompt;
    auto sheet = MakeOptionsSheet(&m_main, m_list);
    sheet->show();
    const int proxyIndex = IndexOf(*sheet, "Proxy Settings");
    ASSERT_TRUE(sheet->SetCurrentPage(proxyIndex));
    auto* page = PageOf<COptProxyPage>(*sheet);
    auto* address = Child<QLineEdit>(page, COptProxyPage::kAddressId);
    auto* port = Child<QLineEdit>(page, COptProxyPage::kPortId);
    EXPECT_TRUE(Child<QRadioButton>(page, COptProxyPage::kNoProxyId)->isChecked());
    EXPECT_FALSE(address->isEnabled());
    EXPECT_FALSE(port->isEnabled());
    EXPECT_EQ(port->text(), "80");
    // click() emits clicked as well as toggled, just as a user's click would, and should enable
    // both fields.
    Child<QRadioButton>(page, COptProxyPage::kUseProxyId)->click();
    EXPECT_TRUE(address->isEnabled());
    EXPECT_TRUE(port->isEnabled());
    address->setText(QStringLiteral("proxy.example"));

    // Neither OK nor another tab lets a port that is no integer through.
    port->setText(QStringLiteral("8o8o"));
    sheet->accept();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->SetCurrentPage(0));
    EXPECT_EQ(sheet->CurrentPage(), proxyIndex);
    EXPECT_EQ(sheet->Tabs()->currentIndex(), proxyIndex);
    EXPECT_EQ(prompt.texts, (QStringList{"Please enter an integer.", "Please enter an integer."}));
    EXPECT_EQ(SettingsStore::Instance().Get(settings::ProxyAddress), QString());

    // Surrounding spaces are accepted, as in the ParsePort cases.
    port->setText(QStringLiteral(" 3128 "));
    sheet->accept();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(SettingsStore::Instance().Get(settings::CurrTransRate), 1);
    EXPECT_EQ(SettingsStore::Instance().Get(settings::ProxyAddress), "proxy.example");
    EXPECT_EQ(SettingsStore::Instance().Get(settings::ProxyPort), 3128);
    // The store is shared across tests, and the proxy test opens on No Proxy with port 80, so the
    // defaults are put back.
    SettingsStore::Instance().Set(settings::CurrTransRate, 0);
    SettingsStore::Instance().Set(settings::ProxyAddress, QString());
    SettingsStore::Instance().Set(settings::ProxyPort, 80);
}

// ParsePort trims spaces, takes an optional sign and accepts only decimal digits. Hex, fractions,
// empty text and 99999999999, which is more than an int's 2147483647, give no value. Negative
// numbers are read, not range-checked.
TEST(ProxyPort, ReadAsAnInteger)
{
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = {{"80", 80},         {" 8080 ", 8080},    {"+81", 81},         {"-1", -1},
                 {"", std::nullopt}, {"  ", std::nullopt}, {"8o", std::nullopt}, {"0x50", std::nullopt},
                 {"80.5", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(COptProxyPage::ParsePort(QString::fromLatin1(c.text)), c.port) << c.text;
}

TEST(IgnoreAddress, AddIsEnabledForFourNumbersFrom0To255OrIpv6)
{
    const struct {
        const char* text;
        std::optional<quint32> value;
    } cases[] = {{"192.168.0.1", 0x0100A8C0u},
                 {"0.0.0.0", 0u},
                 {"255.255.255.255", 0xFFFFFFFFu},
                 {" 10.0.0.1 ", 0x0100000Au},
                 {"192.168.001.001", 0x0101A8C0u},  // leading zeros, read as decimal
                 {"010.0.0.1", 0x0100000Au},
                 {"1.2.3", std::nullopt},
                 {"1.2.3.256", std::nullopt},
                 {"256.1.1.1", std::nullopt},
                 {"1.2.3.4.5", std::nullopt},
                 {"1.2.3.4x", std::nullopt},
                 {"-1.2.3.4", std::nullopt},
                 {"1..3.4", std::nullopt},
                 {"a.b.c.d", std::nullopt},
                 {"", std::nullopt}};
    // The page is built on a list whose file is never written here; only scanning and the Add
    // button's state are checked.
    CIpIgnoreList list{QStringLiteral("/nonexistent/ipignore.dat")};
    COptIgnoreIP page(list);
    auto* field = Child<QLineEdit>(&page, COptIgnoreIP::kAddressId);
    auto* add = Child<QPushButton>(&page, COptIgnoreIP::kAddId);
    for (const auto& c : cases) {
        const std::optional<IpAddr> got = COptIgnoreIP::ScanAddress(QString::fromLatin1(c.text));
        EXPECT_EQ(got ? std::optional<quint32>(got->V4Value()) : std::nullopt, c.value) << c.text;
        EXPECT_FALSE(got && got->IsV6()) << c.text;
        field->setText(QString::fromLatin1(c.text));
        // Add is enabled exactly when the field's text scans as an address.
        EXPECT_EQ(add->isEnabled(), c.value.has_value()) << c.text;
    }
    // IPv6 in any text form; an IPv4-mapped one is IPv4.
    EXPECT_EQ(COptIgnoreIP::ScanAddress(QStringLiteral(" 2001:DB8::0:1 ")), ParseIp(QStringLiteral("2001:db8::1")));
    EXPECT_TRUE(COptIgnoreIP::ScanAddress(QStringLiteral("2001:db8::1"))->IsV6());
    EXPECT_EQ(COptIgnoreIP::ScanAddress(QStringLiteral("::ffff:10.0.0.1")), IpAddr::V4(0x0100000A));
    EXPECT_FALSE(COptIgnoreIP::ScanAddress(QStringLiteral("2001:db8::1::2")));
}

TEST_F(OptionsSheet, IgnoreListChangesAreSavedAtOnceEvenWhenTheSheetIsCancelled)
{
    ASSERT_TRUE(m_list.AddIgnoredAddress(0x0909'0909));  // 9.9.9.9
    ASSERT_TRUE(m_list.AddIgnoredAddress(0));            // never shown
    ASSERT_TRUE(m_list.AddIgnoredAddress(0x0100'000A));  // 10.0.0.1
    auto sheet = MakeOptionsSheet(&m_main, m_list);
    sheet->show();
    ASSERT_TRUE(sheet->SetCurrentPage(IndexOf(*sheet, "IP Ignore")));
    auto* page = PageOf<COptIgnoreIP>(*sheet);
    auto* field = Child<QLineEdit>(page, COptIgnoreIP::kAddressId);
    auto* add = Child<QPushButton>(page, COptIgnoreIP::kAddId);
    auto* entries = Child<QListWidget>(page, COptIgnoreIP::kListId);
    auto* remove = Child<QPushButton>(page, COptIgnoreIP::kRemoveId);
    EXPECT_EQ(page->Entries(), (QStringList{"10.0.0.1", "9.9.9.9"}));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    field->setText(QStringLiteral("192.168.0.1"));
    add->click();
    EXPECT_EQ(page->Entries(), (QStringList{"10.0.0.1", "192.168.0.1", "9.9.9.9"}));
    // A successful add clears the field, which disables Add again.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(add->isEnabled());

    // Enter in the field adds too, and leaves the sheet open; a text that is
    // no address stays in the field.
    for (const char* typed : {"172.16.0.9", "172.16.0"}) {
        field->setText(QString::fromLatin1(typed));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key at once. "172.16.0" has only three numbers, so Enter adds
        // nothing and the text stays in the field.
        QApplication::sendEvent(field, &enter);
        EXPECT_TRUE(sheet->isVisible()) << typed;
    }
    EXPECT_EQ(page->Entries(), (QStringList{"10.0.0.1", "172.16.0.9", "192.168.0.1", "9.9.9.9"}));
    EXPECT_EQ(field->text(), "172.16.0");
    field->clear();

    entries->setCurrentRow(0);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(page->Entries(), (QStringList{"172.16.0.9", "192.168.0.1", "9.9.9.9"}));
    EXPECT_FALSE(remove->isEnabled());
    // Cancel does not undo ignore-list changes, because each one was already saved.
    sheet->reject();

    // The file, read by a list of its own, holds both changes.
    CIpIgnoreList reread(m_list.Path());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Copy(), (std::vector<quint32>{0x0909'0909, 0, 0x0100'A8C0, 0x0900'10AC}));
}

// IPv4 and IPv6 entries share one sorted page list but are saved to separate lists, read back
// through Copy and Copy6.
TEST_F(OptionsSheet, IgnorePageListsAndChangesIpv6Entries)
{
    ASSERT_EQ(m_list.Add(*ParseIp(QStringLiteral("2001:db8::9"))), CIpIgnoreList::Outcome::Changed);
    auto sheet = MakeOptionsSheet(&m_main, m_list);
    sheet->show();
    ASSERT_TRUE(sheet->SetCurrentPage(IndexOf(*sheet, "IP Ignore")));
    auto* page = PageOf<COptIgnoreIP>(*sheet);
    auto* field = Child<QLineEdit>(page, COptIgnoreIP::kAddressId);
    auto* entries = Child<QListWidget>(page, COptIgnoreIP::kListId);
    EXPECT_EQ(page->Entries(), QStringList{"2001:db8::9"});
    field->setText(QStringLiteral("2001:DB8:0:0:0:0:0:A"));
    Child<QPushButton>(page, COptIgnoreIP::kAddId)->click();
    field->setText(QStringLiteral("010.000.000.001"));
    Child<QPushButton>(page, COptIgnoreIP::kAddId)->click();
    EXPECT_EQ(page->Entries(), (QStringList{"10.0.0.1", "2001:db8::9", "2001:db8::a"}));
    entries->setCurrentRow(1);
    // Row 1 in the sorted entries is "2001:db8::9", which leaves one entry of each kind in the
    // file.
    Child<QPushButton>(page, COptIgnoreIP::kRemoveId)->click();
    sheet->reject();
    CIpIgnoreList reread(m_list.Path());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Copy(), std::vector<quint32>{0x0100000A});
    EXPECT_EQ(reread.Copy6(), std::vector<Ip6Bytes>{ParseIp(QStringLiteral("2001:db8::a"))->V6Bytes()});
}

TEST(IgnorePage, ChangesThatCannotBeSavedAreReportedAndNotShown)
{
    RecordingPrompt prompt;
    QTemporaryDir dir;
    // The file's folder does not exist: nothing can be written there.
    CIpIgnoreList list(dir.filePath(QStringLiteral("gone/ipignore.dat")));
    // OnAdd is called directly on a page that has no sheet around it.
    COptIgnoreIP page(list);
    Child<QLineEdit>(&page, COptIgnoreIP::kAddressId)->setText(QStringLiteral("10.1.1.1"));
    page.OnAdd();
    // When the save fails, the address is neither listed nor cleared from the field, and exactly
    // one prompt names the file's path.
    EXPECT_TRUE(page.Entries().isEmpty());
    ASSERT_EQ(prompt.texts.size(), 1);
    EXPECT_TRUE(prompt.texts[0].startsWith(QLatin1String("The IP ignore list could not be saved.")));
    EXPECT_TRUE(prompt.texts[0].contains(QLatin1String("gone/ipignore.dat"))) << prompt.texts[0].toStdString();
    EXPECT_EQ(Child<QLineEdit>(&page, COptIgnoreIP::kAddressId)->text(), "10.1.1.1");
}

TEST(AboutPage, PictureFillsThePageWithTheVersionInWhite)
{
    COptAboutPage page;
    ASSERT_FALSE(page.Picture().isNull()) << "built-in bitmap 149 missing";
    // The page is sized to the picture, 313 by 263.
    EXPECT_EQ(page.Picture().size(), QSize(313, 263));
    EXPECT_EQ(page.size(), QSize(313, 263));
    auto* version = Child<QLabel>(&page, COptAboutPage::kVersionId);
    EXPECT_EQ(version->text(), "Vantrel Version 2.51");
    EXPECT_EQ(version->palette().color(QPalette::WindowText), QColor(Qt::white));
    // No background fill, so the picture shows through behind the white text.
    EXPECT_FALSE(version->autoFillBackground());
    // The licence line, whole, on the picture under the version.
    auto* licence = page.findChild<QLabel*>(QLatin1String(COptAboutPage::kLicenceName));
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(licence->text().contains("GNU GPL, version 3 or later")) << licence->text().toStdString();
    // The licence line starts at least one line height below the version label's top.
    EXPECT_GE(licence->y(), version->y() + version->fontMetrics().height());
    // bottom() is y + height - 1, so this keeps the whole label inside the page.
    EXPECT_LE(licence->geometry().bottom(), page.height() - 1);
    // The text's width fits the label, so the line is not clipped.
    EXPECT_LE(licence->fontMetrics().horizontalAdvance(licence->text()), licence->width());

    // The picture is painted under the text: away from the label the page
    // shows the picture's own pixels.
    const QImage shown = page.grab().toImage();
    const QImage picture = page.Picture().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(156, 40), QPoint(312, 262), QPoint(100, 150)})
        EXPECT_EQ(shown.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
}

}  // namespace
