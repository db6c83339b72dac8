#include "tools/speedtest/CClearpaceDlg.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
#include "skin/DialogUnits.h"
#include "tools/speedtest/CClearpaceHistory.h"
#include "tools/speedtest/SpeedTestLog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace vantrel {

CClearpaceDlg::CClearpaceDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Clearpace Test"));
    setModal(true);
    // Placed in units of the dialog's own font.
    const DialogUnits du(font());

    m_status = new QLabel(this);
    m_status->setObjectName(QString::number(kStatusId));
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_status->setWordWrap(true);
    m_status->setGeometry(du.Rect(7, 7, 179, 8));
    m_status->resize(m_status->width(), std::max(m_status->height(), m_status->sizeHint().height()));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(kProgressId));
    m_progress->setTextVisible(false);
    m_progress->setGeometry(du.Rect(7, 17, 179, 10));

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QString::number(kCancelId));
    PlaceControl(m_cancel, du.Rect(71, 33, 50, 14));
    setFixedSize(du.Across(193), std::max(du.Down(54), m_cancel->geometry().bottom() + 1 + du.Down(7)));
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &CClearpaceDlg::reject);

    // Precise: the test's duration is what these ticks measure.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickInterval);
    connect(&m_timer, &QTimer::timeout, this, &CClearpaceDlg::OnTimer);
}

CClearpaceDlg::~CClearpaceDlg()
{
    // A dialog destroyed without ending its test still stops the download.
    m_session.Close();
}

QString CClearpaceDlg::StatusText() const
{
    return m_status->text();
}

void CClearpaceDlg::ShowStatus(const QString& text)
{
    m_status->setText(text);
    m_status->repaint();
}

int CClearpaceDlg::exec()
{
    if (!InitDialog())
        return QDialog::Rejected;
    return QDialog::exec();
}

bool CClearpaceDlg::InitDialog()
{
    m_status->setText(strings::Load(strings::IDS_CONNECTING));
    if (QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    m_progress->setRange(0, kProgressRange);
    m_progress->setValue(0);

    auto worker = std::make_unique<CTransferThread>();
    worker->SetUrl(SettingsStore::Instance().Get(settings::ClearpaceLoc));
    // The worker waits in this call until the dialog has taken its start
    // tick, so no byte is counted before the clock runs. The call goes
    // through the application object, which outlives any dialog.
    const QPointer<CClearpaceDlg> self(this);
    worker->SetStartedCallback([self] {
        QMetaObject::invokeMethod(
            qApp, [self] {
                if (self)
                    self->OnDownloadStarted();
            },
            Qt::BlockingQueuedConnection);
    });
    // The end of the worker on its own (no answer, an error status, a broken
    // line) is a failure shown at once, not a figure.
    worker->SetFinishedCallback([self] {
        QMetaObject::invokeMethod(qApp, [self] {
            if (self)
                self->OnWorkerEnded();
        });
    });
    m_session = worker->SessionHandle();
    if (!worker->Start()) {
        MessageBox(strings::Load(strings::IDS_ERROR_STARTING_DOWNLOAD));
        m_session = {};
        return false;
    }
    m_worker = std::move(worker);
    return true;
}

void CClearpaceDlg::OnDownloadStarted()
{
    if (m_ending)
        return;
    m_startTick = TickCount();
    m_timer.start();
    ShowStatus(strings::Load(strings::IDS_DOWNLOADING));
}

void CClearpaceDlg::OnTimer()
{
    ++m_tickCount;
    m_progress->setValue(std::min(m_tickCount, kProgressRange));
    if (m_tickCount > kProgressRange) {
        EndTest();
        if (m_failure.isEmpty())
            accept();
        else
            ShowFailure(m_failure);
    }
}

void CClearpaceDlg::OnWorkerEnded()
{
    if (m_ending || !m_worker || m_worker->State() != TransferState::Failed)
        return;
    EndTest();
    ShowFailure(m_failure);
}

void CClearpaceDlg::ShowFailure(const QString& reason)
{
    ShowStatus(QString::fromLatin1(strings::kSpeedTestFailed).arg(reason));
    // The reason may take more than the status line: the dialog grows down.
    const int need = m_status->heightForWidth(m_status->width());
    const int grow = std::max(0, need - m_status->height());
    if (grow > 0) {
        m_status->resize(m_status->width(), need);
        for (QWidget* below : {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_cancel)})
            below->move(below->x(), below->y() + grow);
        setFixedSize(width(), height() + grow);
    }
    m_cancel->setText(QStringLiteral("Close"));
    m_cancel->setEnabled(true);
    m_cancel->setFocus();
}

void CClearpaceDlg::EndTest()
{
    if (m_ending)
        return;
    m_ending = true;
    m_cancel->setEnabled(false);
    m_timer.stop();
    m_progress->setValue(0);
    m_endTick = TickCount();
    if (!m_worker)
        return;
    // The count and the worker's state belong to the moment the test ended:
    // taken before the status is drawn and the session closed.
    m_byteTotal = m_worker->Bytes();
    if (m_worker->State() == TransferState::Failed)
        m_failure = m_worker->FailureReason();
    else if (m_startTick == 0)
        m_failure = QStringLiteral("the download did not start");
    else if (m_byteTotal == 0)
        m_failure = QString::fromLatin1(strings::kSpeedTestNoData);
    ShowStatus(strings::Load(strings::IDS_CANCELING_TEST));
    m_session.Close();
    // The worker may be waiting for this thread in its start notice: events
    // go on being handled (not the user's) while we wait.
    const QDeadlineTimer deadline(kWorkerWaitMs);
    while (!m_worker->IsFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_worker->WaitFinished(int(std::min<qint64>(10, deadline.remainingTime())));
    }
    if (!m_worker->IsFinished())
        qCDebug(lcSpeedTest, "the download thread did not stop within %d ms", kWorkerWaitMs);
}

void CClearpaceDlg::reject()
{
    EndTest();
    QDialog::reject();
}

void CClearpaceDlg::mousePressEvent(QMouseEvent* event)
{
    // The dialog moves when dragged by any point of it, not only its caption.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}

SpeedTestOutcome RunClearpaceDialog(QWidget* parent)
{
    CClearpaceDlg dialog(parent);
    SpeedTestOutcome outcome;
    try {
        outcome.ok = dialog.exec() == QDialog::Accepted;
    } catch (const std::exception& e) {
        // Only a test that ran to its end counts, so an exception never does.
        qCWarning(lcSpeedTest, "the speed test failed: %s", e.what());
        outcome.ok = false;
    }
    outcome.bytes = dialog.ByteTotal();
    outcome.startTick = dialog.StartTick();
    outcome.endTick = dialog.EndTick();
    return outcome;
}

void InstallSpeedTestHooks()
{
    CConnStatsWnd::SetSpeedTestHooks(&RunClearpaceDialog, [](std::uint64_t bitsPerSecond) {
        QString error;
        if (!RecordClearpaceResult(bitsPerSecond, QString::fromLatin1(CClearpaceHistory::kFileName),
                                   &error) &&
            !error.isEmpty())
            qCWarning(lcSpeedTest, "result not recorded: %s", qPrintable(error));
    });
}

}  // namespace vantrel
