#include "app/KeepAlive.h"

#include "core/ServerAddress.h"
#include "core/Strings.h"
#include "core/WorkerShutdown.h"
#include "content/InternetSession.h"
#include "content/SendHttpRequest.h"
#include "monitor/CAutodialGuard.h"

#include <system_error>
#include <thread>

namespace vantrel {

QString KeepAliveUrl()
{
    return ContentUrl(QStringLiteral("/sorvane/"));
}

bool KeepAliveProc(const QString& url)
{
    const CAutodialGuard guard;
    if (!guard.IsOnline())
        return false;
    CInternetSession session(strings::AppTitle(), ProxyAccess::Preconfigured);
    // The answer is not read: the request only puts traffic on the line.
    return SendHttpRequest(url, std::nullopt, session);
}

void StartKeepAlive()
{
    // Counted before the thread exists, so a close that comes at once still
    // knows a worker may be inside a network call.
    DetachedWorkers::Enter();
    try {
        std::thread([url = KeepAliveUrl()] {
            KeepAliveProc(url);
            DetachedWorkers::Leave();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: no request this time; the next one is five minutes away.
        DetachedWorkers::Leave();
    }
}

}  // namespace vantrel
