#include "options/COptProxyPage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "options/DialogUnits.h"
#include "platform/Prompt.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace vantrel {

COptProxyPage::COptProxyPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    const DialogUnits du(font());
    setMinimumSize(du.PageSize());

    const SettingsStore& store = SettingsStore::Instance();
    // Any non-zero mode sends the speed test through the proxy, so it shows
    // as "I use a proxy:" (and is stored as 1 on OK).
    m_mode = store.Get(settings::CurrTransRate) != 0 ? 1 : 0;
    // The address and port are kept even when no proxy is used, so switching back later shows them
    // again.
    m_proxyAddress = store.Get(settings::ProxyAddress);
    m_proxyPort = store.Get(settings::ProxyPort);

    m_noProxy = new QRadioButton(QStringLiteral("I do not use a proxy."), this);
    m_noProxy->setObjectName(QString::number(kNoProxyId));
    PlaceControl(m_noProxy, du.Rect(23, 25, 80, 10));
    m_useProxy = new QRadioButton(QStringLiteral("I use a proxy:"), this);
    m_useProxy->setObjectName(QString::number(kUseProxyId));
    PlaceControl(m_useProxy, du.Rect(23, 41, 58, 10));
    auto* group = new QButtonGroup(this);
    group->addButton(m_noProxy, 0);
    group->addButton(m_useProxy, 1);

    auto* addressLabel = new QLabel(QStringLiteral("Address:"), this);
    addressLabel->setGeometry(du.Rect(20, 61, 50, 14));
    addressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QString::number(kAddressId));
    m_address->setGeometry(du.Rect(72, 61, 101, 14));
    addressLabel->setBuddy(m_address);
    auto* portLabel = new QLabel(QStringLiteral("Port:"), this);
    portLabel->setGeometry(du.Rect(20, 85, 50, 14));
    portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QString::number(kPortId));
    m_port->setGeometry(du.Rect(72, 85, 40, 14));
    portLabel->setBuddy(m_port);

    // Initialisation.
    (m_mode == 0 ? m_noProxy : m_useProxy)->setChecked(true);
    m_address->setText(m_proxyAddress);
    m_port->setText(QString::number(m_proxyPort));
    EnableFields();
    // The fields follow every click on either radio button.
    connect(group, &QButtonGroup::idClicked, this, [this] { EnableFields(); });
}

QString COptProxyPage::Title()
{
    return QStringLiteral("Proxy Settings");
}

// Text is trimmed and then read as a base-10 int: " 8080 " gives 8080, while "80a" or an empty
// field gives nothing.
std::optional<int> COptProxyPage::ParsePort(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

void COptProxyPage::EnableFields()
{
    // Disabled fields still keep their text, which OnKillActive stores as it is.
    const bool useProxy = m_useProxy->isChecked();
    m_address->setEnabled(useProxy);
    m_port->setEnabled(useProxy);
}

bool COptProxyPage::OnKillActive()
{
    const std::optional<int> port = ParsePort(m_port->text());
    // On a bad port, the focus goes back to the port field with its text selected, and the members
    // keep their earlier values.
    if (!port) {
        MessageBox(QString::fromLatin1(strings::kEnterInteger), QString(), PromptButtons::Ok,
                   PromptIcon::Warning);
        m_port->setFocus();
        m_port->selectAll();
        return false;
    }
    m_mode = m_useProxy->isChecked() ? 1 : 0;
    m_proxyAddress = m_address->text();
    m_proxyPort = *port;
    return true;
}

void COptProxyPage::OnOK()
{
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::CurrTransRate, m_mode);
    store.Set(settings::ProxyAddress, m_proxyAddress);
    store.Set(settings::ProxyPort, m_proxyPort);
}

bool COptProxyPage::OnApply()
{
    // A bad port stops Apply before anything is stored.
    if (!OnKillActive())
        return false;
    OnOK();
    return true;
}

}  // namespace vantrel
