#pragma once
// The start-up messages' view and click reports: GET requests whose answers
// are not read, sent on a thread of their own, one after the other in the
// order posted. The thread that posts (the user-interface thread) never waits
// on the network: a server that answers slowly, trickles its headers or never
// answers at all delays only the reports.
//
//   MessageReporter reports;
//   reports.Post(viewUrl);     // returns at once
//   ...
//   // destroying it closes the request in progress at once and drops the
//   // reports not yet sent; its thread has ended when the destructor returns
//
// The reports go with the application title as agent and the system's proxy
// settings; each has the content requests' overall deadline.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

class CInternetSession;

class MessageReporter {
public:
    // One message per start makes two reports; anything beyond this many
    // waiting is dropped with a log line.
    static constexpr std::size_t kMaxQueued = 16;
    static constexpr std::chrono::milliseconds kRequestDeadline{60000};

    explicit MessageReporter(std::chrono::milliseconds requestDeadline = kRequestDeadline);
    ~MessageReporter();

    MessageReporter(const MessageReporter&) = delete;
    MessageReporter& operator=(const MessageReporter&) = delete;

    // Queues a report; the thread starts with the first one.
    void Post(const QString& url);

    // Closes the request in progress and drops those waiting; later posts
    // are dropped too. Returns at once.
    void Stop();

    // For tests: waits up to `timeout` until every report posted has been
    // sent or has failed.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    void Run();

    std::unique_ptr<CInternetSession> m_session;  // used by the thread only; Close from any
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QString> m_queue;  // guarded by m_mutex
    bool m_busy = false;          // a report is being sent; guarded by m_mutex
    bool m_stopping = false;      // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace vantrel
