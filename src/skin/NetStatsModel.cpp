#include "skin/NetStatsModel.h"

#include "monitor/MonitorLog.h"

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

// Byte counts times nanoseconds pass 2^64 after 18 GB in one second.
__extension__ typedef unsigned __int128 Wide;

constexpr std::chrono::nanoseconds kIntervalNs = NetStatsModel::kInterval;

// `bytes` that arrived over `elapsed` as bytes per 500 ms, to the nearest
// byte; at least 1 when any byte came, so a little traffic still lights the
// lights wherever its interval falls.
std::uint64_t PerInterval(std::uint64_t bytes, std::chrono::nanoseconds elapsed)
{
    if (bytes == 0)
        return 0;
    const Wide ns = static_cast<Wide>(elapsed.count());
    const Wide scaled = (static_cast<Wide>(bytes) * static_cast<Wide>(kIntervalNs.count()) + ns / 2) / ns;
    if (scaled > std::numeric_limits<std::uint64_t>::max())
        return std::numeric_limits<std::uint64_t>::max();
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(scaled), 1);
}

// The most a link of `capacity` octets per second can count in `elapsed`,
// with a quarter more: the reading's time is taken just after the counters
// are read, and that delay varies from tick to tick by some milliseconds
// (tens under load), while the counters themselves can never beat the line
// (the link speed includes framing that the octet counters leave out).
bool Impossible(std::uint64_t bytes, std::uint64_t capacity, std::chrono::nanoseconds elapsed)
{
    if (capacity == 0)
        return false;  // unknown
    const Wide limit = static_cast<Wide>(capacity) * static_cast<Wide>(elapsed.count()) * 5 / 4 / 1'000'000'000u;
    return static_cast<Wide>(bytes) > limit;
}

}  // namespace

void NetStatsModel::SetTotals(std::uint64_t sent, std::uint64_t received)
{
    Store(sent, received, nullptr);
}

void NetStatsModel::SetReading(const TotalsReading& reading)
{
    Store(reading.sent, reading.received, reading.Timed() ? &reading : nullptr);
}

void NetStatsModel::Store(std::uint64_t sent, std::uint64_t received, const TotalsReading* timed)
{
    if (!m_sentBaseTaken) {
        m_sentBaseTaken = true;
        m_sentBase = sent;
    }
    if (!m_receivedBaseTaken) {
        m_receivedBaseTaken = true;
        m_receivedBase = received;
    }
    m_currentSent = sent;
    m_currentReceived = received;
    m_currentTimed = timed != nullptr;
    if (timed) {
        m_currentMonotonic = timed->monotonic;
        m_currentBoottime = timed->boottime;
        m_currentCapacity = timed->capacity;
    }
    // The first reading, the first after Rebase(), or one whose kind differs
    // from the previous one's (a time cannot be taken between a reading with
    // clocks and one without) starts the intervals afresh.
    if (!m_haveBaseline || m_rebasePending || m_currentTimed != m_prevTimed) {
        TakeBaseline();
        m_rateKnown = false;
    }
}

void NetStatsModel::TakeBaseline()
{
    m_prevSent = m_currentSent;
    m_prevReceived = m_currentReceived;
    m_prevTimed = m_currentTimed;
    m_prevMonotonic = m_currentMonotonic;
    m_prevBoottime = m_currentBoottime;
    m_prevAtSample = false;
    m_carry = std::chrono::nanoseconds{0};
    m_haveBaseline = true;
    m_rebasePending = false;
}

void NetStatsModel::Rebase()
{
    m_rebasePending = true;
    m_rateKnown = false;
}

void NetStatsModel::TakeSample()
{
    if (m_rebasePending)
        return;  // no interval can start before the next reading
    if (m_haveBaseline && m_prevTimed) {
        SampleTimed();
        return;
    }
    // Untimed totals: one sample, one interval, whatever time passed (and 0
    // before any totals arrived).
    Push(m_currentSent - m_prevSent, m_currentReceived - m_prevReceived);
    m_prevSent = m_currentSent;
    m_prevReceived = m_currentReceived;
    if (m_haveBaseline) {
        // The first totals came somewhere inside the first interval: only
        // the interval after it is a whole one.
        if (m_prevAtSample)
            m_rateKnown = true;
        m_prevAtSample = true;
    }
}

void NetStatsModel::SampleTimed()
{
    using std::chrono::nanoseconds;
    const nanoseconds elapsed = m_currentMonotonic - m_prevMonotonic;
    if (elapsed == nanoseconds{0})
        return;  // no new reading since the last sample: keep what is shown
    const nanoseconds slept = (m_currentBoottime - m_prevBoottime) - elapsed;
    const bool backwards = m_currentSent < m_prevSent || m_currentReceived < m_prevReceived;
    const std::uint64_t sent = m_currentSent - m_prevSent;
    const std::uint64_t received = m_currentReceived - m_prevReceived;
    bool leaveOut = elapsed < nanoseconds{0} || elapsed > kMaxGap || slept > kMaxSleep || backwards;
    if (!leaveOut && (Impossible(sent, m_currentCapacity, elapsed) || Impossible(received, m_currentCapacity, elapsed))) {
        leaveOut = true;
        if (!m_capacityWarned) {
            m_capacityWarned = true;
            qCWarning(lcMonitor).nospace()
                << "traffic left out of the rate and graph: " << sent << " octets sent and " << received
                << " received in " << elapsed.count() / 1'000'000 << " ms, more than the counted links' "
                << m_currentCapacity << " octets/s can carry (said once)";
        }
    }
    if (leaveOut) {
        // The totals keep these bytes; only the intervals leave them out.
        TakeBaseline();
        m_rateKnown = false;
        return;
    }

    // How many 500 ms intervals the new time makes. The readings come every
    // 250 ms and the samples every 500 ms on timers of their own, so a sample
    // sees either the reading of its own moment or the one before: the time
    // between the readings two samples use is 500 ms, now and then 250 and
    // 750, and 1,500 after a sample 1 s late. Counting whole intervals of the
    // real time (the carry keeps what is left over) keeps the graph's time
    // axis true: 31.5 s of it is 31.5 s of traffic, whatever the jitter. The
    // carry's window, -125 to 375 ms, sits a half reading away from the
    // places the carry takes (0 and 250 ms, as readings fall), so the few
    // milliseconds by which the timers wander never flip a sample between
    // one interval and none. A sample that closes no whole interval adds
    // nothing and leaves its bytes to the next one: the graph waits a
    // sample rather than dipping to 0 and then doubling. Each interval made
    // gets the bytes per 500 ms measured over the time its reading covers,
    // so the rate tells the truth also for a reading 250 ms or 750 ms on.
    const auto intervals = (m_carry + elapsed + kIntervalNs / 4) / kIntervalNs;
    if (intervals <= 0)
        return;
    m_carry += elapsed - intervals * kIntervalNs;
    const std::uint64_t sentEach = PerInterval(sent, elapsed);
    const std::uint64_t receivedEach = PerInterval(received, elapsed);
    // Gaps over kMaxGap are left out above, so this is at most 10.
    for (long long i = 0; i < std::min<long long>(intervals, kHistory); ++i)
        Push(sentEach, receivedEach);
    m_prevSent = m_currentSent;
    m_prevReceived = m_currentReceived;
    m_prevMonotonic = m_currentMonotonic;
    m_prevBoottime = m_currentBoottime;
    m_rateKnown = true;
}

void NetStatsModel::Push(std::uint64_t sent, std::uint64_t received)
{
    std::rotate(m_sent.begin(), m_sent.begin() + 1, m_sent.end());
    std::rotate(m_received.begin(), m_received.begin() + 1, m_received.end());
    m_sent[kHistory - 1] = sent;
    m_received[kHistory - 1] = received;

    // The scale follows a burst up at once and comes down a tenth of the way
    // per interval, so the graph does not jump back when the burst scrolls out.
    const std::uint64_t old = m_scaleMax;
    std::uint64_t top = kMinScale;
    for (int i = 0; i < kHistory; ++i)
        top = std::max({top, m_sent[i], m_received[i]});
    m_scaleMax = top < old ? old - (old - top) / 10 : top;
}

std::uint64_t NetStatsModel::Rate() const
{
    std::uint64_t sum = 0;
    for (int i = kHistory - 5; i < kHistory; ++i)
        sum += m_sent[i] + m_received[i];
    const std::uint64_t average = sum / 5;
    return std::max(average, NewestSent() + NewestReceived());
}

int NetStatsModel::LitCount() const
{
    const std::uint64_t rate = Rate();
    if (rate == 0)
        return 0;
    const double lit = static_cast<double>(rate) / static_cast<double>(m_scaleMax) * 18.0;
    const int n = lit >= 1e6 ? 1000000 : static_cast<int>(lit);
    return std::max(n, 1);
}

std::vector<QPoint> NetStatsModel::GraphPoints(const QRect& area, bool sent) const
{
    const float step = static_cast<float>(area.width()) / 63.0f;
    const int centre = area.top() + area.height() / 2;
    const std::uint64_t amplitude = static_cast<std::uint64_t>(area.height() / 2 - 1);
    const auto& history = sent ? m_sent : m_received;
    std::vector<QPoint> points;
    points.reserve(kHistory + 1);
    points.emplace_back(area.left(), centre);
    for (int i = 0; i < kHistory; ++i) {
        const int x = area.left() + static_cast<int>(static_cast<float>(i) * step);
        int h = 0;
        if (history[i] != 0) {
            // history[i] <= scale maximum, so the product stays far from 2^64
            // for any real traffic (under 7.6e17 bytes per interval).
            h = static_cast<int>(amplitude * history[i] / m_scaleMax);
            h = std::max(h, 1);
        }
        points.emplace_back(x, sent ? centre - h : centre + h);
    }
    return points;
}

}  // namespace vantrel
