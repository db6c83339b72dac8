#pragma once
// The "Trace Route" dialog: the routers between this computer and an address,
// one row per hop as the trace finds them, with the round-trip time of each
// of the hop's three probes. Its own CHopThread runs the trace; Cancel stops
// it and turns into Close.
#include "tools/traceroute/TraceAddress.h"

#include <QDialog>
#include <QPointer>

#include <chrono>
#include <cstdint>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace vantrel {

class CHopThread;
struct HopRecord;

class CTraceRouteDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 172;
    static constexpr int kStatusId = 1043;
    static constexpr int kListId = 1041;
    static constexpr int kCancelId = 2;  // IDCANCEL
    // How long Cancel waits for the worker to stop before going on.
    static constexpr std::chrono::milliseconds kCancelWait{2000};
    static constexpr int kColumnWidths[6] = {35, 150, 95, 50, 50, 50};  // pixels

    // Starts the trace to `destination` (IPv4 in the monitor's 32-bit form, or
    // IPv6) at once.
    CTraceRouteDlg(QWidget* parent, const TraceAddress& destination);
    ~CTraceRouteDlg() override;

    bool IsRunning() const { return m_running; }
    QString StatusText() const;
    // True once the trace's thread has ended (or never ran).
    bool WorkerFinished() const;

public Q_SLOTS:
    // The Cancel/Close button and Esc: cancel a running trace (the dialog
    // stays open), else close.
    void reject() override;

private:
    void OnHop(const HopRecord& record);
    void OnFinished();
    void OnFailed(const QString& error);
    void SetStatus(const QString& text);

    QLabel* m_status = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_button = nullptr;
    CHopThread* m_worker = nullptr;  // deleted once its thread has ended
    bool m_running = false;
    TraceAddress m_destination;
};

}  // namespace vantrel
