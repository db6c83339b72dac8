#include "content/CMessageDlg.h"

#include "content/ContentProtocol.h"
#include "core/Strings.h"
#include "platform/Shell.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

CMessageDlg::CMessageDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(strings::AppTitle());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(kSize);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QString::number(kTextId));
    m_text->setReadOnly(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_website = new QPushButton(QString::fromLatin1(strings::kMessageWebsite), this);
    m_website->setObjectName(QString::number(kWebsiteId));
    m_close = new QPushButton(strings::Load(strings::IDS_CLOSE), this);
    m_close->setObjectName(QString::number(kCloseId));
    // No default button: Enter on the text ends the dialog with OK (below).
    for (QPushButton* b : {m_website, m_close}) {
        b->setDefault(false);
        b->setFixedSize(75, 22);  // 50 x 14 dialog units
    }
    connect(m_website, &QPushButton::clicked, this, &CMessageDlg::OnWebsite);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_website);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 11, 10, 11);  // 7 dialog units
    column->addWidget(m_text, 1);
    column->addSpacing(4);
    column->addLayout(buttons);

    setTabOrder(m_text, m_website);
    setTabOrder(m_website, m_close);
    m_text->setFocus();
}

void CMessageDlg::SetMessage(const QString& text, const QString& link)
{
    m_text->setPlainText(content::ExpandLineBreaks(text));
    m_link = link;
    // The link comes from the network: without one that the shell would
    // open, there is no Website button to press.
    m_website->setVisible(IsWebUrl(link));
}

MessageDialogResult CMessageDlg::Run()
{
    m_ended = false;
    const int result = exec();
    if (!m_ended)
        return MessageDialogResult::Abandoned;
    return result == QDialog::Accepted ? MessageDialogResult::Ok : MessageDialogResult::Cancel;
}

void CMessageDlg::OnWebsite()
{
    if (IsWebUrl(m_link))
        Shell().OpenUrl(m_link);
    accept();
}

void CMessageDlg::keyPressEvent(QKeyEvent* event)
{
    // A focused push button takes Enter itself (it presses that button);
    // anywhere else Enter is OK, and the link is not opened. A message with
    // no link to follow (no Website button) has nothing to report a click
    // on: there Enter ends the dialog as Close does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (IsWebUrl(m_link))
            accept();
        else
            reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMessageDlg::done(int result)
{
    m_ended = true;
    QDialog::done(result);
}

}  // namespace vantrel
