#pragma once
// The event a closing window hands to each long-lived worker: the worker
// signals it as soon as it has taken the stop request, and the window waits
// for all of them with one shared deadline while it keeps serving the
// workers' blocking calls (a plain QThread::wait() there could deadlock).
#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>

namespace vantrel {

class StopEvent {
public:
    void Signal() { m_set.store(true, std::memory_order_release); }
    bool IsSet() const { return m_set.load(std::memory_order_acquire); }

    // Waits until every event is set or the deadline passes, processing the
    // calling thread's events meanwhile. True when all were set. Null entries
    // count as set.
    static bool WaitAll(std::initializer_list<std::shared_ptr<StopEvent>> events,
                        std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            bool all = true;
            for (const auto& e : events)
                all = all && (!e || e->IsSet());
            if (all)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::atomic<bool> m_set{false};
};

}  // namespace vantrel
