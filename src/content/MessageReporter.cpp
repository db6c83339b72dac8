/*
 * Runs one worker thread that takes report URLs from a mutex-guarded queue and sends them one at a
 * time through its own session. Post starts the thread with the first report. Stop sets the
 * stopping flag, empties the queue and closes the session, which ends both the worker's wait and
 * the request in flight.
 */
#include "content/MessageReporter.h"

#include "content/InternetSession.h"
#include "content/SendHttpRequest.h"
#include "core/Strings.h"

#include <QLoggingCategory>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcReports, "vantrel.content.message")

}  // namespace

MessageReporter::MessageReporter(std::chrono::milliseconds requestDeadline)
    : m_session(std::make_unique<CInternetSession>(strings::AppTitle(), ProxyAccess::Preconfigured))
{
    m_session->SetRequestDeadline(requestDeadline);
}

MessageReporter::~MessageReporter()
{
    Stop();
    // Closing the session wakes the request in progress at once (also one
    // that is still connecting or looking up a name), so this join is short.
    if (m_thread.joinable())
        m_thread.join();
}

void MessageReporter::Post(const QString& url)
{
    const std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    // The new URL is the one dropped, not an older one: with kMaxQueued 16, a seventeenth waiting
    // report is logged and lost.
    if (m_queue.size() >= kMaxQueued) {
        qCWarning(lcReports, "more than %zu message reports waiting: %s not sent", kMaxQueued,
                  qPrintable(url));
        return;
    }
    m_queue.push_back(url);
    // The thread is created under the mutex, so two concurrent posts cannot both start one.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_changed.notify_all();
}

void MessageReporter::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_changed.notify_all();
    }
    m_session->Close();
}

bool MessageReporter::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_busy; });
}

void MessageReporter::Run()
{
    for (;;) {
        QString url;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            url = m_queue.front();
            m_queue.pop_front();
            // m_busy stays true until the request ends, so WaitIdle cannot report idle between
            // popping a URL and finishing its request.
            m_busy = true;
        }
        // Sent blindly: the answer is not read and a failure changes nothing.
        if (!SendHttpRequest(url, std::nullopt, *m_session))
            qCDebug(lcReports, "report %s not delivered", qPrintable(url));
        const std::lock_guard lock(m_mutex);
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace vantrel
