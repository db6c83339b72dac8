#include "monitor/IgnoreListWatcher.h"

#include "monitor/MonitorLog.h"

namespace vantrel {

IgnoreListWatcher::IgnoreListWatcher(CIpIgnoreList& list) : m_list(list)
{
    m_timer.setInterval(kInterval);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Check(); });
    m_timer.start();
}

bool IgnoreListWatcher::Check()
{
    QString error;
    const bool replaced = m_list.ReloadIfChanged(&error);
    // A damaged file keeps the list as it was; say so once, not twice a second.
    if (!error.isEmpty() && error != m_lastError)
        qCWarning(lcMonitor, "ignore list kept as it was: %s", qPrintable(error));
    m_lastError = error;
    return replaced;
}

}  // namespace vantrel
