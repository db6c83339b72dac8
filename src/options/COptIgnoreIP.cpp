#include "options/COptIgnoreIP.h"

#include "core/Strings.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"
#include "options/DialogUnits.h"
#include "platform/Prompt.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <vector>

namespace vantrel {

COptIgnoreIP::COptIgnoreIP(CIpIgnoreList& list, QWidget* parent) : QWidget(parent), m_list(list)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Title());
    const DialogUnits du(font());
    setMinimumSize(du.PageSize());

    auto* explanation = new QLabel(QString::fromUtf8(strings::kIgnorePageExplanation), this);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explanation->setGeometry(du.Rect(17, 7, 176, 40));
    auto* label = new QLabel(QStringLiteral("IP Address:"), this);
    label->setGeometry(du.Rect(7, 54, 49, 14));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QString::number(kAddressId));
    m_address->setGeometry(du.Rect(59, 54, 80, 14));
    label->setBuddy(m_address);
    m_add = new QPushButton(QStringLiteral("&Add to List"), this);
    m_add->setObjectName(QString::number(kAddId));
    m_add->setGeometry(du.Rect(143, 54, 50, 14));
    m_add->setAutoDefault(false);
    m_entries = new QListWidget(this);
    m_entries->setObjectName(QString::number(kListId));
    m_entries->setGeometry(du.Rect(16, 76, 112, 80));
    m_entries->setSortingEnabled(true);
    m_entries->setSelectionMode(QAbstractItemView::SingleSelection);
    m_entries->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remove = new QPushButton(QStringLiteral("&Remove"), this);
    m_remove->setObjectName(QString::number(kRemoveId));
    m_remove->setGeometry(du.Rect(134, 99, 50, 14));
    m_remove->setAutoDefault(false);

    // Initialisation: the list as it is now. 0.0.0.0 stands for "no address"
    // everywhere else and is not shown.
    for (const IpAddr& address : m_list.CopyAll()) {
        if (!address.IsZero())
            m_entries->addItem(FormatIp(address));
    }
    UpdateButtons();

    connect(m_address, &QLineEdit::textChanged, this, &COptIgnoreIP::UpdateButtons);
    connect(m_entries, &QListWidget::itemSelectionChanged, this, &COptIgnoreIP::UpdateButtons);
    connect(m_add, &QPushButton::clicked, this, &COptIgnoreIP::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &COptIgnoreIP::OnRemove);
    m_address->installEventFilter(this);
}

bool COptIgnoreIP::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the address field adds what was typed; it must not reach the
    // sheet, whose default button would close it and drop the text. With the
    // field empty, Enter is the sheet's OK as anywhere else.
    if (watched == m_address && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_address->text().isEmpty()) {
            if (m_add->isEnabled())
                OnAdd();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString COptIgnoreIP::Title()
{
    return QStringLiteral("IP Ignore");
}

std::optional<IpAddr> COptIgnoreIP::ScanAddress(const QString& text)
{
    // Each number is at most 255: a larger one would make an entry that no
    // address matches and that could never be removed again.
    return ParseIp(text);
}

QStringList COptIgnoreIP::Entries() const
{
    QStringList texts;
    for (int i = 0; i < m_entries->count(); ++i)
        texts.append(m_entries->item(i)->text());
    return texts;
}

void COptIgnoreIP::UpdateButtons()
{
    m_add->setEnabled(ScanAddress(m_address->text()).has_value());
    m_remove->setEnabled(!m_entries->selectedItems().isEmpty());
}

void COptIgnoreIP::OnAdd()
{
    const std::optional<IpAddr> address = ScanAddress(m_address->text());
    if (!address)
        return;
    if (m_list.Add(*address) != CIpIgnoreList::Outcome::Changed) {
        // The list keeps what its file says; the field keeps the text, so
        // the user can try again.
        MessageBox(QString::fromLatin1(strings::kIgnoreListNotSaved).arg(m_list.LastError()),
                   QString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // The text as the list box shows every other entry, so it sorts with them.
    m_entries->addItem(FormatIp(*address));
    m_address->clear();
    UpdateButtons();
}

void COptIgnoreIP::OnRemove()
{
    const QList<QListWidgetItem*> selected = m_entries->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem* item = selected.first();
    const std::optional<IpAddr> address = ScanAddress(item->text());
    if (!address)
        return;
    // Not removed while still listed, or removed without its file being
    // written: the entry stays, as the file still holds it.
    const bool removed = m_list.Remove(*address) == CIpIgnoreList::Outcome::Changed;
    const bool failed = removed ? !m_list.LastError().isEmpty() : m_list.IsIgnored(*address);
    if (failed) {
        MessageBox(QString::fromLatin1(strings::kIgnoreListNotSaved).arg(m_list.LastError()),
                   QString(), PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // Removed, or no longer listed (another program took it out first). No
    // entry is selected afterwards, so Remove waits for the next choice.
    delete item;
    m_entries->setCurrentRow(-1);
    m_entries->clearSelection();
    UpdateButtons();
}

}  // namespace vantrel
