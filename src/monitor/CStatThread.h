#pragma once
// The statistics thread: four times a second it measures the machine's
// network state with a CNetProbe and hands the results to its target (the
// main window) by blocking calls into the target's thread, in the order that
// IStatTarget lists.
//
// Use from the main thread:
//
//   auto* stats = new CStatThread(app->IgnoreList(), this);
//   if (!stats->Start()) { MessageBox("Unable to start background thread"); }
//   stats->SetTarget(this);                  // queued; never lost
//   ...
//   auto done = std::make_shared<StopEvent>();
//   stats->PostStop(done);                   // at close
//   StopEvent::WaitAll({done, ...}, deadline);
//
// Destroying the object after its thread has finished frees everything; a
// thread still stuck in a call is abandoned (a running QThread is never
// destroyed) and the process ends around it.
#include "monitor/CountedLinks.h"
#include "monitor/IStatTarget.h"
#include "monitor/StopEvent.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <vector>

class QThread;

namespace vantrel {

class CIpIgnoreList;
class CNetProbe;
enum class WebsiteRule;
class StatWorker;
class StatRelay;

class CStatThread : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTickInterval{250};

    // Makes the probe with the machine's back ends and name service, reading
    // the addresses to skip from `ignoreList` (which must outlive the thread).
    explicit CStatThread(CIpIgnoreList& ignoreList, QObject* parent = nullptr);
    // Runs the given probe (tests hand in one over fake back ends).
    explicit CStatThread(std::unique_ptr<CNetProbe> probe, QObject* parent = nullptr);
    ~CStatThread() override;

    // Starts the thread and its 250 ms timer. False when the thread could not
    // be started; then nothing is ever delivered.
    bool Start();

    // Hands over the target (a queued call to the worker: it is kept even when
    // made before the thread runs). Ticks deliver nothing until it arrives.
    // Null clears the target.
    void SetTarget(IStatTarget* target);

    // How the website is chosen from the next tick on (a queued call to the
    // worker, kept even when made before the thread runs).
    void SetWebsiteRule(WebsiteRule rule);

    // Which links make the totals from the next tick on (queued, as above).
    void SetLinkChoice(const LinkChoice& choice);

    // Asks the thread to end: its loop quits after the messages already queued
    // and `done` is signalled as soon as the request is taken.
    void PostStop(std::shared_ptr<StopEvent> done = {});

    // PostStop, then waits (serving this thread's events) until the thread has
    // finished or the deadline passes. True when it finished.
    bool Stop(std::chrono::steady_clock::time_point deadline);

    bool IsRunning() const;
    bool IsFinished() const;

private:
    QThread* m_thread = nullptr;
    StatWorker* m_worker = nullptr;
    std::vector<StatRelay*> m_relays;
    bool m_started = false;
};

}  // namespace vantrel
