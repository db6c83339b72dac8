#pragma once
// The close of the program waits for its long-lived workers with one shared
// deadline (StopEvent::WaitAll), then pauses briefly. A worker stuck in a
// network call is abandoned: it is never waited for further, its QThread is
// never destroyed while it runs (that aborts the process), and the process
// ends around it with _exit once the settings are written.
#include <chrono>

namespace vantrel {

inline constexpr std::chrono::milliseconds kShutdownWait{500};
inline constexpr std::chrono::milliseconds kShutdownPause{50};

// Sleeps for `pause` while the calling thread's events keep being handled
// (user input excluded), so a worker's blocking call into this thread is
// still served.
void PauseWithEvents(std::chrono::milliseconds pause);

// Short-lived workers that are never waited for (keep-alive, clock sync)
// count themselves while they run.
class DetachedWorkers {
public:
    static void Enter();
    static void Leave();
    static int Running();

    // Enter() now, Leave() at the end of the scope.
    struct Scope {
        Scope() { Enter(); }
        ~Scope() { Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

// The last step of the program's end: when `stuckThreads` long-lived workers
// are still running, or detached workers are, the normal exit would run
// static destructors under them, so the process ends here with status 0 after
// flushing the standard streams. Returns when nothing is left running.
void EndProcessIfWorkersRemain(int stuckThreads);

}  // namespace vantrel
