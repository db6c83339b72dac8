/*
 * Builds the Who Is options page, with two wrapped texts, the server combo box and Reset laid out
 * in a grid. The combo is filled from the WhoIs server list file in the program folder. The stored
 * WhoIs setting is then selected, or added and selected when no entry matches it. OnKillActive
 * checks typed text against the WhoIs port, and OnOK writes the chosen server back to the setting.
 * OnApply runs the check first and stores only when it passes.
 */
#include "tools/whois/CWhoIsPage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "tools/shared/ServerListFile.h"
#include "platform/Paths.h"
#include "tools/shared/ServerCombo.h"
#include "tools/shared/ServerListFile.h"
#include "tools/whois/WhoIsReply.h"
#include "platform/Prompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vantrel {

CWhoIsPage::CWhoIsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    // 200 x 163 dialog units.
    setMinimumSize(300, 265);

    auto* explanation = new QLabel(QString::fromUtf8(strings::kWhoIsPageExplanation), this);
    explanation->setWordWrap(true);
    auto* recommendation = new QLabel(QString::fromUtf8(strings::kWhoIsPageRecommendation), this);
    recommendation->setWordWrap(true);
    auto* label = new QLabel(QStringLiteral("WhoIs Server:"), this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(kServerComboId));
    m_combo->setMaxVisibleItems(8);
    m_combo->setMinimumWidth(189);  // 126 dialog units
    label->setBuddy(m_combo);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QString::number(kResetId));
    m_reset->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(21, 11, 10, 11);
    grid->addWidget(explanation, 0, 0, 1, 3);
    grid->addWidget(recommendation, 1, 0, 1, 3);
    grid->addWidget(label, 2, 0);
    grid->addWidget(m_combo, 2, 1, 1, 2);
    grid->addWidget(m_reset, 3, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    connect(m_reset, &QPushButton::clicked, this, &CWhoIsPage::OnReset);

    // OnInitDialog: the list, then the stored server, added when not listed.
    FillServerCombo(m_combo, ReadPageServerList(kWhoIsListFile, ProgramFolder()).names);
    // m_server holds the stored value until OnOK replaces it with a server that ChosenServer
    // returns.
    m_server = SettingsStore::Instance().Get(settings::WhoIs);
    // A negative result means no listed entry matches the stored server, so it is inserted in
    // sorted place and that index is made current, keeping the saved choice visible.
    if (SelectServerPrefix(m_combo, m_server) < 0)
        m_combo->setCurrentIndex(AddServerSorted(m_combo, m_server));
}

QString CWhoIsPage::Title()
{
    return QStringLiteral("Who Is");
}

void CWhoIsPage::OnReset()
{
    // The result is ignored, so an unlisted default is never added, unlike the stored server in
    // the constructor.
    SelectServerPrefix(m_combo, QString::fromLatin1(settings::WhoIs.defaultValue));
}

bool CWhoIsPage::OnKillActive()
{
    return CheckTypedServer(m_combo, kWhoIsPort);
}

void CWhoIsPage::OnOK()
{
    // Storing an empty name here would leave the tool with no server at all,
    // so an empty field keeps the server that was stored.
    bool valid = true;
    // Only a server that ChosenServer yields is stored; an empty result leaves both the setting
    // and m_server unchanged.
    if (const std::optional<QString> chosen = ChosenServer(m_combo, kWhoIsPort, &valid)) {
        m_server = *chosen;
        SettingsStore::Instance().Set(settings::WhoIs, m_server);
    }
}

bool CWhoIsPage::OnApply()
{
    // A failed check returns before OnOK, so nothing is written.
    if (!OnKillActive())
        return false;
    OnOK();
    return true;
}

}  // namespace vantrel
