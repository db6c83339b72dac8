#pragma once
// The worker thread of the trace route and the hop count. It serves one
// request at a time, in the order posted:
//   - hop count: one probe per hop; the answer (address, hops) goes to the
//     receiver. The main window keeps one such thread for the website panel.
//   - trace: three probes per hop; each row, then the end, goes to the
//     receiver, and the thread ends after the trace (one thread per dialog).
// Answers reach the receiver by blocking calls into the receiver's thread
// (the worker waits while a row is shown), and only while the receiver still
// exists. Cancel and stop cut a probe's wait short at once.
//
//   auto* hops = new CHopThread(this);
//   hops->Start();
//   hops->PostHopCount(address, panel, [panel](quint32 a, int n) { ... });
//   ...
//   auto done = std::make_shared<StopEvent>();
//   hops->PostStop(done);  // at close
//   StopEvent::WaitAll({done}, deadline);
#include "monitor/StopEvent.h"
#include "tools/traceroute/TraceRoute.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QThread;

namespace vantrel {

class IHostResolver;
class HopWorker;

class CHopThread : public QObject {
    Q_OBJECT
public:
    using HopCountAnswer = std::function<void(std::uint32_t address, int hops)>;
    using AddressHopCountAnswer = std::function<void(const TraceAddress& address, int hops)>;
    using RowAnswer = std::function<void(const HopRecord& record)>;
    using FinishedAnswer = std::function<void()>;
    // The probe socket could not be opened; the text names the call and error.
    using FailedAnswer = std::function<void(const QString& error)>;

    // Router names come from `resolver` (null: the process default, see
    // SetDefaultResolver).
    explicit CHopThread(QObject* parent = nullptr, std::shared_ptr<IHostResolver> resolver = {});
    // Destroys a finished thread; a thread still stuck in a call is abandoned
    // (a running QThread is never destroyed) and the process ends around it.
    ~CHopThread() override;

    // Starts the thread. False when it could not be started.
    bool Start();

    // The answer comes only when the destination itself answered; without a
    // distance there is none.
    void PostHopCount(std::uint32_t address, QObject* receiver, HopCountAnswer answer);
    // The same for an address of either family.
    void PostHopCount(const TraceAddress& address, QObject* receiver, AddressHopCountAnswer answer);
    // After the trace (finished or failed) the thread ends by itself.
    void PostTrace(const TraceAddress& address, QObject* receiver, RowAnswer onRow,
                   FinishedAnswer onFinished, FailedAnswer onFailed = {});

    // Stops the trace in progress: no further row and no end is delivered,
    // and the thread ends. `done` is signalled once the request is taken.
    void PostCancel(std::shared_ptr<StopEvent> done = {});
    // Ends the thread after abandoning the request in progress; `done` is
    // signalled once the request is taken.
    void PostStop(std::shared_ptr<StopEvent> done = {});

    // Waits, serving this thread's events (of the kinds `flags` allows),
    // until the thread has finished or the deadline passes. True when it
    // finished.
    bool WaitFinished(std::chrono::steady_clock::time_point deadline,
                      QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    bool IsFinished() const;

    // Hands the object to its thread: deleted (later, on this object's thread)
    // as soon as the thread has finished, or now if it has. For the dialog's
    // thread, which outlives the dialog only when it does not stop in time.
    void DeleteWhenFinished();

    // The resolver of threads made without one (tests put a fake in place;
    // null restores the machine's name service).
    static void SetDefaultResolver(std::shared_ptr<IHostResolver> resolver);

private:
    QThread* m_thread = nullptr;
    HopWorker* m_worker = nullptr;
    QObject* m_relay = nullptr;  // in this object's thread; the worker's answers go through it
    std::shared_ptr<ProbeCanceler> m_canceler;
    bool m_started = false;
};

}  // namespace vantrel
