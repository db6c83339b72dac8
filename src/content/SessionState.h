#pragma once
// The shared state behind a CInternetSession: its stop switch, its time-outs,
// and whatever waits for one of its requests, so that Close() from another
// thread wakes every wait at once. Not for use outside src/content.
#include "content/InternetSession.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace vantrel::detail {

struct SessionState {
    std::atomic<bool> closed{false};
    std::chrono::milliseconds connectTimeout = CInternetSession::kConnectTimeout;
    std::chrono::milliseconds idleTimeout = CInternetSession::kIdleTimeout;
    std::chrono::milliseconds requestDeadline{0};  // 0: none

    // Sets the switch and calls every registered waker.
    void Close();
    // A waker must be quick and callable from any thread; key identifies it
    // for Unregister. After Unregister returns, the waker is never called.
    void Register(const void* key, std::function<void()> waker);
    void Unregister(const void* key);

private:
    std::mutex m_mutex;
    std::vector<std::pair<const void*, std::function<void()>>> m_waiting;
};

}  // namespace vantrel::detail
