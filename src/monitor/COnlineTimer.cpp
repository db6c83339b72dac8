/*
 * Tracks time online by polling the probe once a tick: the tick that first sees the connection up
 * records the clock as the session start, the tick that first sees it down adds the session's
 * length to the accumulated total; readers add the running session on demand.
 */
#include "monitor/COnlineTimer.h"

#include "core/Strings.h"
#include "monitor/CDialupDetector.h"

#include <chrono>

namespace vantrel {

namespace {

// The monotonic clock: setting the system clock (the time synchronisation
// tool does) must not add to or take from the time online.
std::int64_t MonotonicSeconds()
{
    using namespace std::chrono;
    // The steady clock's epoch has no set meaning, so only differences of these values are used.
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

COnlineTimer::COnlineTimer(QObject* parent)
    : COnlineTimer([] { return CDialupDetector().IsConnected(); }, &MonotonicSeconds, true,
                   parent)
{
}

COnlineTimer::COnlineTimer(ConnectedProbe probe, SecondsClock clock, bool startTimer,
                           QObject* parent)
    : QObject(parent), m_probe(std::move(probe)), m_clock(std::move(clock))
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &COnlineTimer::Tick);
    if (startTimer)
        m_timer.start();
}

COnlineTimer::~COnlineTimer()
{
    m_timer.stop();
}

void COnlineTimer::Tick()
{
    const bool connected = m_probe();
    // Only changes of state act, so a session counts from the first tick that sees it, up to
    // kTickMs late.
    if (connected && !m_online) {
        m_sessionStart = m_clock();
        m_online = true;
    } else if (!connected && m_online) {
        m_accumulated += m_clock() - m_sessionStart;
        m_online = false;
    }
}

std::int64_t COnlineTimer::GetOnlineTime() const
{
    return m_online ? m_accumulated + (m_clock() - m_sessionStart) : m_accumulated;
}

void COnlineTimer::GetOnlineText(QString& text) const
{
    // A finished session shorter than a second leaves the total at 0 and shows "N/A" again.
    if (!m_online && m_accumulated == 0) {
        text = strings::Load(strings::IDS_NA);
        return;
    }
    const std::int64_t total = GetOnlineTime();
    // For 3725 seconds: hours 1, minutes 62 - 60 = 2, seconds 3725 - 3720 = 5, giving "1:02:05".
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 - hours * 60;
    const std::int64_t seconds = total - (total / 60) * 60;
    text = QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds));
}

QString COnlineTimer::GetOnlineText() const
{
    QString text;
    GetOnlineText(text);
    return text;
}

}  // namespace vantrel
