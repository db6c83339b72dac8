/*
 * Builds the Trace Route dialog and runs one trace in its own CHopThread, whose row, end and
 * failure callbacks run on the dialog's thread. m_running gates the callbacks: it becomes true
 * only when the thread started, and finishing, failing or cancelling clears it. While it is true,
 * reject cancels and waits; after that, reject closes. The worker has no parent, so it can outlive
 * the dialog and is handed over to delete itself once its thread ends.
 */
#include "tools/traceroute/CTraceRouteDlg.h"

#include "core/Strings.h"
#include "tools/traceroute/CHopThread.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

CTraceRouteDlg::CTraceRouteDlg(QWidget* parent, const TraceAddress& destination)
    : QDialog(parent), m_destination(destination)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Trace Route"));
    // Template 172 is 345 x 157 dialog units: about 518 x 251 pixels.
    resize(518, 251);

    m_status = new QLabel(strings::Load(strings::IDS_WORKING), this);
    m_status->setObjectName(QString::number(kStatusId));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QString::number(kListId));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({strings::Load(strings::IDS_COL_HOP), strings::Load(strings::IDS_COL_WEBSITE),
                             strings::Load(strings::IDS_COL_IP_ADDRESS), strings::Load(strings::IDS_COL_RT1),
                             strings::Load(strings::IDS_COL_RT2), strings::Load(strings::IDS_COL_RT3)});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < 6; ++c)
        m_list->setColumnWidth(c, kColumnWidths[c]);

    m_button = new QPushButton(QStringLiteral("Cancel"), this);
    m_button->setObjectName(QString::number(kCancelId));
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, &CTraceRouteDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    m_worker = new CHopThread;
    // If the thread cannot start, m_running stays false, so the button's first press closes the
    // dialog.
    if (!m_worker->Start()) {
        SetStatus(QString::fromLatin1(strings::kUnableToStartThread));
        m_button->setText(strings::Load(strings::IDS_CLOSE));
        return;
    }
    m_running = true;
    m_worker->PostTrace(
        destination, this, [this](const HopRecord& r) { OnHop(r); }, [this] { OnFinished(); },
        [this](const QString& error) { OnFailed(error); });
}

CTraceRouteDlg::~CTraceRouteDlg()
{
    if (m_worker) {
        // An unfinished trace is cancelled so its thread ends, and DeleteWhenFinished can then
        // free the worker after the dialog is gone.
        if (!m_worker->IsFinished())
            m_worker->PostCancel();
        m_worker->DeleteWhenFinished();
    }
}

QString CTraceRouteDlg::StatusText() const
{
    return m_status->text();
}

bool CTraceRouteDlg::WorkerFinished() const
{
    return !m_worker || m_worker->IsFinished();
}

void CTraceRouteDlg::SetStatus(const QString& text)
{
    m_status->setText(text);
    // repaint draws the new text at once instead of waiting for a later pass of the event loop.
    m_status->repaint();
}

void CTraceRouteDlg::OnHop(const HopRecord& record)
{
    // Rows that arrive after a cancel are dropped.
    if (!m_running)
        return;
    auto* item = new QTreeWidgetItem(HopCells(record));
    // Rows go in at hop - 1, clamped to the current row count. For example, hop 3 with two rows
    // goes to index 2, hop 5 with two rows is also clamped to 2, and hop 0 goes to 0.
    m_list->insertTopLevelItem(std::clamp(record.hop - 1, 0, m_list->topLevelItemCount()), item);
    m_list->scrollToItem(item);
}

void CTraceRouteDlg::OnFinished()
{
    m_running = false;
    SetStatus(strings::Load(strings::IDS_TRACE_FINISHED));
    m_button->setText(strings::Load(strings::IDS_CLOSE));
}

void CTraceRouteDlg::OnFailed(const QString& error)
{
    // Without a socket nothing would ever arrive: say so rather than show
    // "Working..." for ever.
    m_running = false;
    SetStatus(QString::fromLatin1(strings::kTraceNoSocket).arg(error));
    m_button->setText(strings::Load(strings::IDS_CLOSE));
}

void CTraceRouteDlg::reject()
{
    if (!m_running) {
        QDialog::reject();
        return;
    }
    m_button->setEnabled(false);
    SetStatus(strings::Load(strings::IDS_CANCELING));
    // Clearing this before posting the cancel makes OnHop drop any row that is delivered during
    // the wait below.
    m_running = false;
    m_worker->PostCancel();
    // The worker's rows still need this thread while it stops, so the wait
    // serves events; user input waits, so no second Cancel or Esc runs here.
    m_worker->WaitFinished(std::chrono::steady_clock::now() + kCancelWait,
                           QEventLoop::ExcludeUserInputEvents);
    // The button becomes Close even if the worker did not stop within kCancelWait. m_running is
    // already false, so the next press closes.
    m_button->setText(strings::Load(strings::IDS_CLOSE));
    m_button->setEnabled(true);
    SetStatus(strings::Load(strings::IDS_TRACE_CANCELED));
}

}  // namespace vantrel
