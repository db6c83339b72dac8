/*
 * Builds the sheet's tab control and button row and keeps m_current, the page on show, in step
 * with the tabs. Every tab switch passes through OnTabChanged, which holds the switch back until
 * the page being left passes its exchange. AddPage and OnTabChanged block the tab signals while
 * they move tabs themselves, so the handler never sees those moves. Each entry's shown flag is set
 * when its page first comes on show and decides in accept which pages run their ok handler. The
 * Help button follows the help context of the page on show.
 */
#include "options/COptionsSheet.h"

#include "core/HelpPages.h"
#include "core/Strings.h"
#include "platform/Prompt.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vantrel {

COptionsSheet::COptionsSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(strings::Load(strings::IDS_OPTIONS));
    setModal(true);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QString::number(kTabControlId));
    // Every tab in view: the sheet grows to the width the seven titles need.
    m_tabs->setUsesScrollButtons(false);

    auto button = [this](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // No button is auto-default, so Enter inside a page goes to OK, the one default button.
        b->setAutoDefault(false);
        return b;
    };
    m_ok = button(QStringLiteral("OK"), kOkId);
    m_ok->setDefault(true);
    m_cancel = button(QStringLiteral("Cancel"), kCancelId);
    m_apply = button(QStringLiteral("&Apply"), kApplyId);
    m_apply->setEnabled(false);
    m_help = button(QStringLiteral("Help"), kHelpId);
    m_help->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {m_ok, m_cancel, m_apply, m_help})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized; since the tabs do not scroll,
    // it is as wide as the tab row or the widest page, whichever is wider.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_ok, &QPushButton::clicked, this, &COptionsSheet::accept);
    connect(m_cancel, &QPushButton::clicked, this, &COptionsSheet::reject);
    connect(m_help, &QPushButton::clicked, this, &COptionsSheet::OnHelp);
    connect(m_tabs, &QTabWidget::currentChanged, this, &COptionsSheet::OnTabChanged);
}

void COptionsSheet::AddPage(Page page)
{
    // Widget and title are copied out first because page is moved into m_pages on the next line.
    QWidget* widget = page.widget;
    const QString title = page.title;
    m_pages.push_back({std::move(page), false});
    // Pages keep their own size, centred under the row of tabs, which may
    // be wider than any page.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(widget, 0, Qt::AlignTop);
    row->addStretch(1);
    {
        // Adding the first tab makes it current and would emit currentChanged; blocked,
        // OnTabChanged never sees it, and m_current is set by hand below instead.
        const QSignalBlocker quiet(m_tabs);
        m_tabs->addTab(holder, title);
    }
    if (m_current < 0) {
        m_current = 0;
        m_pages.front().shown = true;
    }
    UpdateHelpButton();
}

void COptionsSheet::EnableHelp(bool on)
{
    m_helpEnabled = on;
    m_help->setVisible(on);
    UpdateHelpButton();
}

int COptionsSheet::PageCount() const
{
    return static_cast<int>(m_pages.size());
}

int COptionsSheet::CurrentPage() const
{
    return m_current;
}

bool COptionsSheet::SetCurrentPage(int index)
{
    if (index < 0 || index >= PageCount())
        return false;
    m_tabs->setCurrentIndex(index);
    // False when the page on show refused to let go, since OnTabChanged then leaves m_current
    // where it was; asking for the page already on show emits no signal and returns true.
    return m_current == index;
}

QWidget* COptionsSheet::PageWidget(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[std::size_t(index)].page.widget : nullptr;
}

bool COptionsSheet::WasShown(int index) const
{
    return index >= 0 && index < PageCount() && m_pages[std::size_t(index)].shown;
}

bool COptionsSheet::Exchange(int index)
{
    // With no pages (m_current is -1) or an index out of range there is nothing to check, so the
    // caller may go on.
    if (index < 0 || index >= PageCount())
        return true;
    const Page& page = m_pages[std::size_t(index)].page;
    // A page without an exchange handler always lets go.
    return !page.exchange || page.exchange();
}

void COptionsSheet::OnTabChanged(int index)
{
    // -1 means the tab widget has no current tab.
    if (index == m_current || index < 0)
        return;
    // The tab has switched already: back to the page on show while it checks
    // its controls, so a complaint appears over the page it is about.
    {
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(m_current);
    }
    // Refused: the tabs show m_current again, so the page stays on show under its complaint.
    if (!Exchange(m_current))
        return;
    {
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    m_current = index;
    // Marked shown so accept runs its ok handler, even when nothing on it was changed.
    m_pages[std::size_t(index)].shown = true;
    UpdateHelpButton();
}

void COptionsSheet::UpdateHelpButton()
{
    const bool pageHasHelp =
        m_current >= 0 && m_current < PageCount() && m_pages[std::size_t(m_current)].page.helpContext != 0;
    // On the options sheet only General carries a help context (4), so Help is enabled there and
    // disabled on the six other tabs.
    m_help->setEnabled(m_helpEnabled && pageHasHelp);
}

void COptionsSheet::OnHelp()
{
    if (m_current < 0 || m_current >= PageCount())
        return;
    const int context = m_pages[std::size_t(m_current)].page.helpContext;
    if (context == 0)
        return;
    // A failed open is reported with the help page's path, and the sheet stays open as it was.
    if (!OpenHelp(context))
        MessageBox(QString::fromLatin1(strings::kHelpNotOpened).arg(HelpPagePath(context)), QString(),
                   PromptButtons::Ok, PromptIcon::Warning);
}

void COptionsSheet::accept()
{
    // Only the page on show is checked here: the pages left earlier passed their check when they
    // were left.
    if (!Exchange(m_current))
        return;
    // The ok handlers run in m_pages order, which is tab order; a page never shown keeps its
    // stored settings.
    for (const Entry& e : m_pages) {
        if (e.shown && e.page.ok)
            e.page.ok();
    }
    QDialog::accept();
}

}  // namespace vantrel
