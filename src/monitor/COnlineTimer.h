#pragma once
// Time spent online with a dial-up connection during this run of the program.
// Checked once a second on the thread that makes the object (the main thread);
// not stored between runs.
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace vantrel {

class COnlineTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;

    // Whether a dial-up connection is up now.
    using ConnectedProbe = std::function<bool()>;
    // Seconds on a clock that only moves forward.
    using SecondsClock = std::function<std::int64_t()>;

    // Checks with a fresh CDialupDetector on the default sysfs root each tick
    // and counts on the monotonic clock.
    explicit COnlineTimer(QObject* parent = nullptr);
    // For tests: another source of the connection state and of the time. The
    // one-second timer runs only when `startTimer` is true.
    COnlineTimer(ConnectedProbe probe, SecondsClock clock, bool startTimer,
                 QObject* parent = nullptr);
    ~COnlineTimer() override;

    // Seconds online: the ended sessions plus the running one.
    std::int64_t GetOnlineTime() const;
    // "H:MM:SS" of GetOnlineTime() (hours not limited to 24), or "N/A" (string
    // 130) before the first connection of the run.
    void GetOnlineText(QString& text) const;
    QString GetOnlineText() const;

    bool IsOnline() const { return m_online; }

    // One check: what the timer does every second.
    void Tick();

private:
    ConnectedProbe m_probe;
    SecondsClock m_clock;
    QTimer m_timer;
    bool m_online = false;
    std::int64_t m_sessionStart = 0;  // clock seconds, valid while online
    std::int64_t m_accumulated = 0;   // seconds of the sessions that have ended
};

}  // namespace vantrel
