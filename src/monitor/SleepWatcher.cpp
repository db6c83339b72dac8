#include "monitor/SleepWatcher.h"

#include "monitor/MonitorLog.h"

#include <QDBusConnection>
#include <QDBusError>

namespace vantrel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

}  // namespace

SleepWatcher::SleepWatcher(QObject* parent, const QString& busAddress) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!busAddress.isEmpty()) {
        // A connection name of its own, so two watchers on one bus never
        // share (and never close) each other's connection.
        m_connectionName = QStringLiteral("vantrel-sleep-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
        bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    }
    if (!bus.isConnected()) {
        // No system bus at all is normal in containers: not worth a word
        // beyond the debug log.
        qCDebug(lcMonitor) << "no bus to hear of sleep and resume on:" << bus.lastError().message();
        return;
    }
    // Matched by the service's name: the bus delivers the signal only from
    // whoever owns org.freedesktop.login1, so no other client can fake a
    // resume.
    m_listening = bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(OnPrepareForSleep(bool)));
    if (!m_listening)
        qCDebug(lcMonitor) << "cannot listen for PrepareForSleep:" << bus.lastError().message();
}

SleepWatcher::~SleepWatcher()
{
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(m_connectionName);
    if (m_listening)
        bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(OnPrepareForSleep(bool)));
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void SleepWatcher::OnPrepareForSleep(bool sleeping)
{
    if (sleeping)
        Q_EMIT Suspending();
    else
        Q_EMIT Resumed();
}

}  // namespace vantrel
