#pragma once
// Keep-alive: while "StayConnected" is on, every fifth minute one small request
// puts traffic on the line so that an idle dial-up connection is not dropped.
#include <QString>

#include <cstdint>

namespace vantrel {

// The minute counter of the main window.
class KeepAliveCounter {
public:
    static constexpr std::uint32_t kEveryMinutes = 5;

    // One minute passed. Counts only while the setting is on; while it is off
    // the count keeps its value. True when a request is due now.
    bool OnMinute(bool stayConnected)
    {
        if (!stayConnected)
            return false;
        if (++m_minutes < kEveryMinutes)
            return false;
        m_minutes = 0;
        return true;
    }
    std::uint32_t Minutes() const { return m_minutes; }

private:
    std::uint32_t m_minutes = 0;
};

// The page fetched: the sibling product's home page on the maker's server.
QString KeepAliveUrl();

// One keep-alive, on the calling thread: nothing while the machine is offline,
// else a GET with the application title as agent and the system's proxy
// settings, whose answer is not read. True when the request went out and an
// answer came back.
bool KeepAliveProc(const QString& url);

// Runs KeepAliveProc on a worker of its own that nobody waits for; returns at
// once.
void StartKeepAlive();

}  // namespace vantrel
