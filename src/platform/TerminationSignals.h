#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shut-down, Ctrl+C, a closed
// terminal) as an ordinary event of the GUI thread, so the program can close
// the way its Exit command does and store its state first. The signal handler
// only writes the signal number into a pipe (the one thing a handler may
// safely do); a QSocketNotifier on the other end emits requested() from the
// event loop.
#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace vantrel {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for the three signals. One object per process;
    // its destructor restores the default actions.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then
    // keep their default action, ending the program at once).
    bool IsActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // One of the signals arrived (its number); emitted in the event loop.
    void requested(int signalNumber);

private:
    void OnReadable();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace vantrel
