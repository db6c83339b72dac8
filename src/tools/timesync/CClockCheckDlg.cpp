#include "tools/timesync/CClockCheckDlg.h"

#include "core/SettingsStore.h"
#include "platform/Prompt.h"
#include "tools/shared/TcpClient.h"
#include "tools/timesync/SyncSystemClock.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

CClockCheckDlg::CClockCheckDlg(QWidget* parent, const QString& server, std::shared_ptr<StopSwitch> stop)
    : QDialog(parent), m_stop(std::move(stop))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QLatin1String(kObjectName));
    setWindowTitle(DefaultPromptCaption());
    setModal(false);

    // Plain text: the setting is the user's, not markup.
    auto* text = new QLabel(this);
    text->setTextFormat(Qt::PlainText);
    text->setText(QStringLiteral("Checking the system clock against the time server %1...").arg(server));
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(kCancelId));
    connect(buttons, &QDialogButtonBox::rejected, this, &CClockCheckDlg::reject);

    auto* column = new QVBoxLayout(this);
    column->addWidget(text);
    column->addWidget(buttons);
    setMinimumWidth(300);
}

void CClockCheckDlg::Checked()
{
    m_checked = true;
    close();
}

void CClockCheckDlg::reject()
{
    // The window manager's close button and Esc land here too; a box closed
    // because the answer came stops nothing.
    if (!m_checked && m_stop)
        m_stop->Stop();
    QDialog::reject();
}

bool RunSyncClockCommand(QWidget* parent)
{
    auto stop = std::make_shared<StopSwitch>();
    QPointer<CClockCheckDlg> box =
        new CClockCheckDlg(parent, SettingsStore::Instance().Get(settings::TimeServer), stop);
    box->show();
    // Queued to the GUI thread ahead of any message the worker shows next
    // (the prompt service carries its boxes there the same way, and events
    // posted from one thread arrive in order), so the box is gone first.
    const auto checked = [box] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [box] {
                if (box)
                    box->Checked();
            },
            Qt::QueuedConnection);
    };
    if (!StartSyncSystemClock(true, stop, checked)) {
        box->Checked();
        return false;
    }
    return true;
}

}  // namespace vantrel
