#pragma once
// Tells when the machine has resumed from suspend or hibernation, from
// logind's PrepareForSleep(bool) signal on the system bus: interface
// org.freedesktop.login1.Manager on /org/freedesktop/login1, sent by
// org.freedesktop.login1 with true just before the machine sleeps and false
// once it is awake again. The rate's own clocks catch a sleep too (see
// NetStatsModel); the signal lets a resume start afresh at once, also where
// the boot-time clock is not trusted.
//
// Where there is no system bus (a container, a CI runner) or no logind on it,
// the watcher does nothing and says nothing.
#include <QObject>
#include <QString>

namespace vantrel {

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    // Listens on the system bus, or on the bus at `busAddress` when one is
    // given (a D-Bus address such as "unix:path=/run/x"; tests start a bus of
    // their own).
    explicit SleepWatcher(QObject* parent = nullptr, const QString& busAddress = {});
    ~SleepWatcher() override;
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Connected to a bus and subscribed to the signal.
    bool IsListening() const { return m_listening; }

Q_SIGNALS:
    // PrepareForSleep(true): the machine is about to sleep.
    void Suspending();
    // PrepareForSleep(false): the machine is awake again.
    void Resumed();

private Q_SLOTS:
    void OnPrepareForSleep(bool sleeping);

private:
    QString m_connectionName;  // set when the watcher opened a connection of its own
    bool m_listening = false;
};

}  // namespace vantrel
