/*
 * Keeps a mutex-guarded list of wakers keyed by their owner. Calling them under the same lock lets
 * Unregister guarantee that none runs afterwards.
 */
#include "content/SessionState.h"

#include <algorithm>

namespace vantrel::detail {

void SessionState::Close()
{
    // The flag is set first, so a request registering later finds it closed on its next check.
    closed.store(true);
    const std::lock_guard lock(m_mutex);
    for (const auto& entry : m_waiting)
        entry.second();
}

void SessionState::Register(const void* key, std::function<void()> waker)
{
    const std::lock_guard lock(m_mutex);
    m_waiting.emplace_back(key, std::move(waker));
}

void SessionState::Unregister(const void* key)
{
    const std::lock_guard lock(m_mutex);
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [key](const auto& entry) { return entry.first == key; }),
                    m_waiting.end());
}

}  // namespace vantrel::detail
