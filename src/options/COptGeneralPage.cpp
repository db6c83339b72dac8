/*
 * Builds the General page in dialog units, reads the autostart entry, the window's layer and the
 * stored settings into the m_was fields, and shows them in the controls. OnOK compares each
 * control with its m_was value, writes only what differs, and then updates that m_was value, so a
 * second OnOK with nothing changed writes nothing. The traffic list joins the links present now
 * with the stored names of absent ones. Each item keeps its bare name in UserRole, so the "absent"
 * wording shown in the list never reaches the settings. The "These" radio button enables the list
 * through its toggled signal.
 */
#include "options/COptGeneralPage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "monitor/CountedLinks.h"
#include "options/DialogUnits.h"
#include "options/StartupShortcut.h"
#include "options/WindowOnTop.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

#include <net/if.h>

#include <algorithm>

namespace vantrel {
namespace {

// The object name is the control's template id, so the control can be found by that number; the
// rectangle is in dialog units, already converted by the caller.
QCheckBox* Check(QWidget* page, const QString& text, int id, QRect where)
{
    auto* box = new QCheckBox(text, page);
    box->setObjectName(QString::number(id));
    PlaceControl(box, where);
    return box;
}

// The machine's links but loopback, in index order.
QStringList PresentLinks()
{
    QStringList names;
    // if_nameindex returns null when it fails; the page then lists only the stored names.
    if (struct if_nameindex* list = if_nameindex()) {
        // The array ends with an entry whose index is 0 and whose name is null; the loop stops at
        // either.
        for (const struct if_nameindex* i = list; i->if_index != 0 && i->if_name; ++i) {
            const QString name = QString::fromUtf8(i->if_name);
            if (name != QLatin1String("lo"))
                names << name;
        }
        // Names are copied into QStrings first, so freeing the array here leaves the list intact.
        if_freenameindex(list);
    }
    return names;
}

}  // namespace

COptGeneralPage::COptGeneralPage(QWidget* mainWindow, QWidget* parent)
    : QWidget(parent), m_mainWindow(mainWindow)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    const DialogUnits du(font());
    // Taller than the other pages by the "Count Traffic Of" group.
    setMinimumSize(du.PageSize().width(), du.Down(222));

    // Construction: the values as they are now.
    m_shortcutPath = GetStartupShortcutPath();
    // An empty path means there is no autostart folder; the entry then reads as off and OnOK has
    // nothing to create or delete.
    m_wasStartup = !m_shortcutPath.isEmpty() && QFileInfo::exists(m_shortcutPath);
    const SettingsStore& store = SettingsStore::Instance();
    // With a main window, its live layer wins over the stored KeepOnTop value, so the box shows
    // what the window does now.
    m_wasKeepOnTop = m_mainWindow ? IsAlwaysOnTop(m_mainWindow)
                                  : store.Get(settings::KeepOnTop) != 0;
    m_wasStayConnected = store.Get(settings::StayConnected);
    m_wasStartMinimized = store.Get(settings::StartMinimized);
    m_wasContentThread = store.Get(settings::ContentThread);
    m_wasTooltip = store.Get(settings::ToolTip);
    m_wasWebsiteRule = store.Get(settings::WebsiteRule);
    // Reduced to 0 or 1 because OnOK compares it with the radio button's 0 or 1 directly; a stored
    // 5 would otherwise differ on every OK.
    m_wasCountAutomatic = store.Get(settings::CountAutomatic) != 0 ? 1 : 0;
    m_wasCountInterfaces = store.Get(settings::CountInterfaces);

    auto* general = new QGroupBox(QStringLiteral("General Options"), this);
    general->setGeometry(du.Rect(7, 7, 186, 97));
    // The controls are the page's children, not the box's, so each group box is lowered to stay
    // behind them.
    general->lower();
    m_startup = Check(this, QStringLiteral("&Load Vantrel at Startup"), kStartupId, du.Rect(19, 18, 103, 10));
    m_keepOnTop = Check(this, QStringLiteral("&Keep program on top"), kKeepOnTopId, du.Rect(19, 31, 82, 10));
    m_startMinimized = Check(this, QStringLiteral("&Start Vantrel Minimized"), kStartMinimizedId,
                             du.Rect(19, 44, 102, 10));
    m_stayConnected = Check(this, QStringLiteral("S&tay Connected (Dial-up Connections)"),
                            kStayConnectedId, du.Rect(19, 57, 136, 10));
    m_contentThread = Check(this, QStringLiteral("Show &news and banners from the Internet"),
                            kContentThreadId, du.Rect(19, 70, 166, 10));
    auto* ruleLabel = new QLabel(QString::fromUtf8(strings::kWebsiteRuleLabel), this);
    PlaceControl(ruleLabel, du.Rect(19, 86, 32, 8));
    m_websiteRule = new QComboBox(this);
    m_websiteRule->setObjectName(QString::number(kWebsiteRuleId));
    m_websiteRule->addItem(QString::fromUtf8(strings::kWebsiteRuleLast));
    m_websiteRule->addItem(QString::fromUtf8(strings::kWebsiteRuleBusiest));
    PlaceControl(m_websiteRule, du.Rect(54, 84, 100, 14));
    ruleLabel->setBuddy(m_websiteRule);

    auto* tooltip = new QGroupBox(QStringLiteral("Tooltip Display"), this);
    tooltip->setGeometry(du.Rect(7, 106, 186, 50));
    tooltip->lower();
    m_tooltip = new QButtonGroup(this);
    const struct {
        const char* text;
        int id;
        int y;
        int width;
    } radios[] = {{"Show Sent and Received &Bytes", kTipBytesId, 117, 117},
                  {"Show &Modem's Connection Speed/Online Time", kTipSpeedId, 130, 165},
                  {"Show User IP &Address", kTipUserIpId, 143, 87}};
    // Button ids 0, 1 and 2 follow the array order (bytes, speed, user IP), and that id is the
    // value stored as ToolTip.
    int choice = 0;
    for (const auto& r : radios) {
        auto* radio = new QRadioButton(QString::fromUtf8(r.text), this);
        radio->setObjectName(QString::number(r.id));
        PlaceControl(radio, du.Rect(19, r.y, r.width, 10));
        m_tooltip->addButton(radio, choice++);
    }

    auto* count = new QGroupBox(QString::fromUtf8(strings::kCountTrafficOf), this);
    count->setGeometry(du.Rect(7, 158, 186, 58));
    count->lower();
    m_countAutomatic = new QRadioButton(QString::fromUtf8(strings::kCountAutomatic), this);
    m_countAutomatic->setObjectName(QString::number(kCountAutomaticId));
    PlaceControl(m_countAutomatic, du.Rect(19, 170, 70, 10));
    m_countThese = new QRadioButton(QString::fromUtf8(strings::kCountThese), this);
    m_countThese->setObjectName(QString::number(kCountTheseId));
    PlaceControl(m_countThese, du.Rect(19, 183, 70, 10));
    auto* countGroup = new QButtonGroup(this);
    countGroup->addButton(m_countAutomatic);
    countGroup->addButton(m_countThese);
    m_countList = new QListWidget(this);
    m_countList->setObjectName(QString::number(kCountListId));
    // A list's size hint is far larger than its place: set, not placed.
    m_countList->setGeometry(du.Rect(95, 168, 90, 42));
    // Every link there is now, then the stored names of links that are not
    // (a USB adapter unplugged, a VPN down): they keep their place.
    const LinkChoice stored = LinkChoice::FromSettings(m_wasCountAutomatic, m_wasCountInterfaces);
    // Present links come first in index order, followed by absent stored names without duplicates.
    // With eth0 and wlan0 present and wlan0 and usb0 stored, the list is eth0, wlan0 and then usb0
    // marked absent.
    QStringList names = PresentLinks();
    const QStringList present = names;
    for (const QByteArray& n : stored.names) {
        if (!names.contains(QString::fromUtf8(n)))
            names << QString::fromUtf8(n);
    }
    for (const QString& name : names) {
        // A present link shows its bare name; an absent one has its name put into the kCountAbsent
        // text.
        auto* item = new QListWidgetItem(present.contains(name)
                                             ? name
                                             : QString::fromUtf8(strings::kCountAbsent).arg(name),
                                         m_countList);
        // OnOK reads this bare name, not the shown text, so an absent link is stored under its
        // real name.
        item->setData(Qt::UserRole, name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The check compares UTF-8 bytes with the stored names, so a link is ticked only when its
        // name matches exactly.
        const bool chosen =
            std::find(stored.names.begin(), stored.names.end(), name.toUtf8()) != stored.names.end();
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    }
    connect(m_countThese, &QRadioButton::toggled, m_countList, &QWidget::setEnabled);

    // Initialisation: the controls show the values. A stored tooltip choice
    // other than 0, 1 and 2 checks no button and is kept unless one is chosen.
    m_startup->setChecked(m_wasStartup);
    m_keepOnTop->setChecked(m_wasKeepOnTop);
    m_startMinimized->setChecked(m_wasStartMinimized != 0);
    m_stayConnected->setChecked(m_wasStayConnected != 0);
    m_contentThread->setChecked(m_wasContentThread != 0);
    // button() returns null for an id the group does not hold, so an unknown stored value checks
    // no button.
    if (QAbstractButton* b = m_tooltip->button(m_wasTooltip))
        b->setChecked(true);
    // A stored rule this version does not know shows as the default.
    m_websiteRule->setCurrentIndex(m_wasWebsiteRule == 1 ? 1 : 0);
    (m_wasCountAutomatic ? m_countAutomatic : m_countThese)->setChecked(true);
    // Needed because checking "Automatic" sends no toggled signal from an unchecked "These"
    // button, and the list would otherwise stay enabled.
    m_countList->setEnabled(!m_wasCountAutomatic);
}

QString COptGeneralPage::Title()
{
    return QStringLiteral("General");
}

void COptGeneralPage::OnOK()
{
    // Nothing happens to the entry unless the box differs from how the page found it.
    if (m_startup->isChecked() != m_wasStartup) {
        // With no autostart folder (no home) there is nothing to create or
        // delete; failures are silent, as the check box shows the wish and
        // the next opening of the page shows the truth.
        if (!m_shortcutPath.isEmpty()) {
            if (m_startup->isChecked())
                CreateStartupShortcut(m_shortcutPath, QCoreApplication::applicationFilePath());
            else
                QFile::remove(m_shortcutPath);
        }
        // Updated even when the path is empty, so a later OK does not try again.
        m_wasStartup = m_startup->isChecked();
    }
    SettingsStore& store = SettingsStore::Instance();
    if (m_keepOnTop->isChecked() != m_wasKeepOnTop) {
        SetAlwaysOnTop(m_mainWindow, m_keepOnTop->isChecked());
        // Stored as 0 or 1, whatever value was read at construction.
        store.Set(settings::KeepOnTop, m_keepOnTop->isChecked() ? 1 : 0);
        m_wasKeepOnTop = m_keepOnTop->isChecked();
    }
    const int stayConnected = m_stayConnected->isChecked() ? 1 : 0;
    // The stored value is reduced to 0 or 1 before comparing. A stored 5 shows as checked; if the
    // box stays checked, 1 equals 1 and the 5 is left alone.
    if (stayConnected != (m_wasStayConnected != 0 ? 1 : 0)) {
        store.Set(settings::StayConnected, stayConnected);
        m_wasStayConnected = stayConnected;
    }
    const int startMinimized = m_startMinimized->isChecked() ? 1 : 0;
    if (startMinimized != (m_wasStartMinimized != 0 ? 1 : 0)) {
        store.Set(settings::StartMinimized, startMinimized);
        m_wasStartMinimized = startMinimized;
    }
    const int contentThread = m_contentThread->isChecked() ? 1 : 0;
    if (contentThread != (m_wasContentThread != 0 ? 1 : 0)) {
        store.Set(settings::ContentThread, contentThread);
        m_wasContentThread = contentThread;
    }
    // With a stored 3, index 0 is shown. Leaving it there gives 0 against 0 and writes nothing;
    // choosing index 1 writes 1.
    const int websiteRule = m_websiteRule->currentIndex();
    // An unknown stored value is kept unless another choice is made.
    if (websiteRule >= 0 && websiteRule != (m_wasWebsiteRule == 1 ? 1 : 0)) {
        store.Set(settings::WebsiteRule, websiteRule);
        m_wasWebsiteRule = websiteRule;
    }
    // m_wasCountAutomatic is already 0 or 1 from construction, so a direct comparison is enough.
    const int countAutomatic = m_countAutomatic->isChecked() ? 1 : 0;
    if (countAutomatic != m_wasCountAutomatic) {
        store.Set(settings::CountAutomatic, countAutomatic);
        m_wasCountAutomatic = countAutomatic;
    }
    // Only checked items count, in list order, each by the name kept in UserRole.
    LinkChoice chosen;
    for (int i = 0; i < m_countList->count(); ++i) {
        const QListWidgetItem* item = m_countList->item(i);
        if (item->checkState() == Qt::Checked)
            chosen.names.push_back(item->data(Qt::UserRole).toString().toUtf8());
    }
    const QString countInterfaces = chosen.NamesText();
    // The comparison is on the text NamesText makes, not on the set of names.
    if (countInterfaces != m_wasCountInterfaces) {
        store.Set(settings::CountInterfaces, countInterfaces);
        m_wasCountInterfaces = countInterfaces;
    }
    // checkedId is -1 when no button is checked, which keeps an unknown stored value.
    const int tooltip = m_tooltip->checkedId();
    if (tooltip >= 0 && tooltip != m_wasTooltip) {
        store.Set(settings::ToolTip, tooltip);
        m_wasTooltip = tooltip;
    }
}

}  // namespace vantrel
