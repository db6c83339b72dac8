#include "tools/speedtest/CClearpaceDlg.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "platform/Prompt.h"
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

#include <exception>

namespace vantrel {
namespace {

// Dialog units of the 8-point dialog font: 4 across and 8 down make one
// average character of 6 x 13 pixels at 96 dpi.
QRect FromDialogUnits(int x, int y, int w, int h)
{
    auto across = [](int u) { return (u * 6 + 2) / 4; };
    auto down = [](int u) { return (u * 13 + 4) / 8; };
    return {across(x), down(y), across(w), down(h)};
}

}  // namespace

CClearpaceDlg::CClearpaceDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Clearpace Test"));
    setModal(true);
    setFixedSize(FromDialogUnits(0, 0, 193, 54).size());

    m_status = new QLabel(this);
    m_status->setObjectName(QString::number(kStatusId));
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_status->setGeometry(FromDialogUnits(7, 7, 179, 8).adjusted(0, 0, 0, 4));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(kProgressId));
    m_progress->setTextVisible(false);
    m_progress->setGeometry(FromDialogUnits(7, 17, 179, 10));

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QString::number(kCancelId));
    m_cancel->setGeometry(FromDialogUnits(71, 33, 50, 14));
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
        accept();
    }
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
    // The count belongs to the moment the test ended: taken before the
    // status is drawn.
    m_byteTotal = m_worker->Bytes();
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
        qCWarning(lcSpeedTest, "the speed test failed: %s", e.what());
        outcome.ok = dialog.ByteTotal() != 0;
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
