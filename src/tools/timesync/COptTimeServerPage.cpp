#include "tools/timesync/COptTimeServerPage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "tools/shared/ServerListFile.h"
#include "platform/Paths.h"
#include "tools/shared/ServerCombo.h"
#include "tools/shared/ServerListFile.h"
#include "tools/timesync/TimeProtocol.h"
#include "platform/Prompt.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace vantrel {

COptTimeServerPage::COptTimeServerPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    setMinimumSize(300, 265);  // 200 x 163 dialog units

    // Construction: both settings.
    m_option = SettingsStore::Instance().Get(settings::TimeSvrOpt);
    m_server = SettingsStore::Instance().Get(settings::TimeServer);

    auto* explanation = new QLabel(QString::fromUtf8(strings::kTimeSyncExplanation), this);
    explanation->setWordWrap(true);
    m_doNotSet = new QRadioButton(QStringLiteral("Do not set time"), this);
    m_doNotSet->setObjectName(QString::number(kDoNotSetId));
    m_setAtStart = new QRadioButton(QStringLiteral("Automatically set time on start up."), this);
    m_setAtStart->setObjectName(QString::number(kSetAtStartId));
    m_group = new QButtonGroup(this);
    m_group->addButton(m_doNotSet, 0);
    m_group->addButton(m_setAtStart, 1);
    auto* label = new QLabel(QStringLiteral("Time Server:"), this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(kServerComboId));
    m_combo->setMaxVisibleItems(8);
    m_combo->setMinimumWidth(158);  // 105 dialog units
    label->setBuddy(m_combo);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(22, 22, 10, 11);
    grid->addWidget(explanation, 0, 0, 1, 3);
    grid->setRowMinimumHeight(1, 40);
    grid->addWidget(m_doNotSet, 2, 0, 1, 3);
    grid->addWidget(m_setAtStart, 3, 0, 1, 3);
    grid->addWidget(label, 4, 0, Qt::AlignRight);
    grid->addWidget(m_combo, 4, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);

    // The radio group shows the option; a value other than 0 and 1 checks
    // neither button.
    m_group->setExclusive(false);
    m_doNotSet->setChecked(m_option == 0);
    m_setAtStart->setChecked(m_option == 1);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &COptTimeServerPage::OnRadio);

    // OnInitDialog: the list, then the stored server if it is listed; a
    // server that is not listed is not added, and nothing is selected.
    FillServerCombo(m_combo, ReadPageServerList(kTimeServerListFile, ProgramFolder()).names);
    if (!m_server.isEmpty())
        SelectServerPrefix(m_combo, m_server);
    m_combo->setEnabled(m_option == 1);
}

QString COptTimeServerPage::Title()
{
    return QStringLiteral("Time Sync");
}

void COptTimeServerPage::ReadRadios()
{
    const int checked = m_group->checkedId();
    if (checked >= 0)
        m_option = checked;
}

void COptTimeServerPage::OnRadio()
{
    ReadRadios();
    m_combo->setEnabled(m_option == 1);
}

bool COptTimeServerPage::OnKillActive()
{
    // With "Do not set time" the list is off and what it holds is not taken.
    if (!m_combo->isEnabled())
        return true;
    return CheckTypedServer(m_combo, kTimeProtocolPort);
}

void COptTimeServerPage::OnOK()
{
    ReadRadios();
    // Typed text counts while the list is on; off, only a listed entry does.
    bool valid = true;
    const std::optional<QString> chosen = m_combo->isEnabled()
                                              ? ChosenServer(m_combo, kTimeProtocolPort, &valid)
                                              : SelectedServer(m_combo);
    if (chosen)
        m_server = *chosen;
    SettingsStore::Instance().Set(settings::TimeSvrOpt, m_option);
    SettingsStore::Instance().Set(settings::TimeServer, m_server);
}

bool COptTimeServerPage::OnApply()
{
    if (!OnKillActive())
        return false;
    OnOK();
    return true;
}

}  // namespace vantrel
