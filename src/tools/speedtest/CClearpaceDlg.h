#pragma once
// The speed-test dialog ("Clearpace Test"): starts the download worker, shows
// Connecting, then Downloading with a progress bar ticking once a second, and
// ends the test on the eleventh tick (accepted) or on Cancel (rejected) by
// closing the worker's session. Its byte total and tick counts give the rate.
#include "skin/CConnStatsWnd.h"
#include "tools/speedtest/CTransferThread.h"

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel {

class CClearpaceDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 154;
    static constexpr int kStatusId = 1021;
    static constexpr int kProgressId = 1003;
    static constexpr int kCancelId = 2;
    static constexpr int kTimerId = 267;
    static constexpr std::chrono::milliseconds kTickInterval{1000};
    // The progress bar's range is 0 to 10; the test ends on the tick after.
    static constexpr int kProgressRange = 10;
    // How long ending the test waits for the worker to stop.
    static constexpr int kWorkerWaitMs = 1000;

    explicit CClearpaceDlg(QWidget* parent = nullptr);
    ~CClearpaceDlg() override;

    // Starts the worker, then runs the dialog modally. Accepted when the test
    // ran to its end with a 2xx answer and bytes counted; Rejected when it was
    // cancelled, could not start, or failed. A failure stays on screen with
    // its reason and a Close button until the user closes it.
    int exec() override;

    std::uint64_t ByteTotal() const { return m_byteTotal; }
    std::uint32_t StartTick() const { return m_startTick; }
    std::uint32_t EndTick() const { return m_endTick; }
    QString StatusText() const;
    // Why the test failed; empty when it did not.
    const QString& FailureReason() const { return m_failure; }

public Q_SLOTS:
    void reject() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool InitDialog();
    void OnDownloadStarted();
    void OnTimer();
    void OnWorkerEnded();
    void EndTest();
    void ShowFailure(const QString& reason);
    void ShowStatus(const QString& text);

    std::uint64_t m_byteTotal = 0;
    std::uint32_t m_startTick = 0;
    std::uint32_t m_endTick = 0;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_tickCount = 0;
    QTimer m_timer;
    CInternetSession::Handle m_session;
    std::unique_ptr<CTransferThread> m_worker;
    bool m_ending = false;
    QString m_failure;
};

// Runs the dialog over `parent` and reports its outcome: the connection
// panel's speed-test hook.
SpeedTestOutcome RunClearpaceDialog(QWidget* parent);

// Makes the connection panel run the dialog and record its results.
void InstallSpeedTestHooks();

}  // namespace vantrel
