#pragma once
// The figures of the network statistics panel, without the window: the totals
// that arrive from the statistics thread, the 63 half-second intervals of each
// direction, the graph's self-adjusting scale, the lights and the rate.
//
// Every byte count is 64-bit: the totals that arrive are 64-bit, and 32-bit
// arithmetic shows wrong figures after 4 GiB.
//
// Timed readings (SetReading) are turned into intervals by the time that
// really passed between them, not by the number of samples taken: a display
// timer that fires late, a machine that slept or a process that was stopped
// would otherwise put many seconds of bytes into one half-second interval.
#include "monitor/IStatTarget.h"

#include <QPoint>
#include <QRect>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vantrel {

class NetStatsModel {
public:
    static constexpr int kHistory = 63;           // intervals of 500 ms: 31.5 s
    static constexpr int kIntervalsPerSecond = 2;
    static constexpr std::chrono::milliseconds kInterval{1000 / kIntervalsPerSecond};
    static constexpr std::uint64_t kMinScale = 500;  // bytes per interval
    static constexpr int kTransferLights = 18;
    // Readings further apart than this on the monotonic clock are not turned
    // into intervals: the process was stopped or starved, and the bytes of
    // that time cannot be placed in it.
    static constexpr std::chrono::seconds kMaxGap{5};
    // The boot-time clock runs on while the machine is suspended, the
    // monotonic one does not: a difference of more than this between their
    // advances is a suspend and resume.
    static constexpr std::chrono::seconds kMaxSleep{1};

    // Stores the latest totals; the first call of the run also takes them as
    // the since-start base and the previous totals. Untimed: every sample then
    // closes one whole interval, whatever time passed.
    void SetTotals(std::uint64_t sent, std::uint64_t received);
    // Stores a reading with its clocks (one without clocks is taken as
    // SetTotals). The totals move the since-start counts at once; the
    // intervals follow at the next sample.
    void SetReading(const TotalsReading& reading);

    // Closes the time since the previous sample. With timed readings: the
    // bytes between the reading the previous sample used and the newest one
    // become as many 500 ms intervals as that time holds (none while no new
    // reading arrived, so nothing dips; three for a sample 1.5 s late), each
    // with the bytes per 500 ms measured over that time. A gap longer than
    // kMaxGap, a suspend, or more bytes than the counted links could carry in
    // the time is left out: the newest reading becomes the new baseline and
    // nothing is added to the histories. Then rescales.
    void TakeSample();
    // Starts again from the next reading (the machine resumed from sleep):
    // the time until then is left out of the intervals; the since-start
    // counts keep every byte.
    void Rebase();

    const std::array<std::uint64_t, kHistory>& SentHistory() const { return m_sent; }
    const std::array<std::uint64_t, kHistory>& ReceivedHistory() const { return m_received; }
    std::uint64_t NewestSent() const { return m_sent[kHistory - 1]; }
    std::uint64_t NewestReceived() const { return m_received[kHistory - 1]; }
    std::uint64_t ScaleMax() const { return m_scaleMax; }

    // Since-start counts: latest totals minus the first totals of the run.
    std::uint64_t SentSinceStart() const { return m_currentSent - m_sentBase; }
    std::uint64_t ReceivedSinceStart() const { return m_currentReceived - m_receivedBase; }
    std::uint64_t CurrentSent() const { return m_currentSent; }
    std::uint64_t CurrentReceived() const { return m_currentReceived; }
    std::uint64_t SentBase() const { return m_sentBase; }
    std::uint64_t ReceivedBase() const { return m_receivedBase; }

    // Bytes per interval shown as the rate: the larger of the last five
    // intervals' average (both directions) and the newest interval's sum.
    std::uint64_t Rate() const;
    // The same rate in bits per second (bytes per 500 ms x 2 x 8), as the
    // rate field shows it: a per-interval figure beside the connection
    // panel's per-second one read as half the real speed.
    std::uint64_t RateBitsPerSecond() const { return Rate() * kIntervalsPerSecond * 8; }
    // Whether the rate has been measured: at least one whole interval since
    // the first reading, the last gap, suspend or Rebase(). Until then Rate()
    // holds only what came before (nothing at the start).
    bool RateKnown() const { return m_rateKnown; }
    // Transfer lights to light: 0 for no traffic, else rate / scale x 18,
    // at least 1; may exceed 18 (the rate adds both directions).
    int LitCount() const;

    // The graph polyline of one direction inside `area` (left, top, width,
    // height as QRect): starts at (left, centre) and has one point per
    // interval at x = left + i x step. Sent goes up, received down.
    std::vector<QPoint> GraphPoints(const QRect& area, bool sent) const;

private:
    // The totals, and with timed readings the clocks, of the newest reading.
    void Store(std::uint64_t sent, std::uint64_t received, const TotalsReading* timed);
    // The newest reading becomes the previous one: the next interval starts there.
    void TakeBaseline();
    // Adds one interval to both histories and rescales.
    void Push(std::uint64_t sent, std::uint64_t received);
    void SampleTimed();

    std::array<std::uint64_t, kHistory> m_sent{};
    std::array<std::uint64_t, kHistory> m_received{};
    std::uint64_t m_scaleMax = kMinScale;
    std::uint64_t m_prevSent = 0;
    std::uint64_t m_prevReceived = 0;
    std::uint64_t m_currentSent = 0;
    std::uint64_t m_currentReceived = 0;
    bool m_sentBaseTaken = false;
    std::uint64_t m_sentBase = 0;
    bool m_receivedBaseTaken = false;
    std::uint64_t m_receivedBase = 0;

    // The newest reading's clocks and capacity (timed readings only).
    bool m_currentTimed = false;
    std::chrono::steady_clock::time_point m_currentMonotonic{};
    std::chrono::nanoseconds m_currentBoottime{0};
    std::uint64_t m_currentCapacity = 0;  // octets per second, 0 unknown
    // The previous reading: where the next interval starts.
    bool m_haveBaseline = false;
    bool m_rebasePending = false;
    bool m_prevTimed = false;
    bool m_prevAtSample = false;  // untimed: the previous totals are a sample's, not the first ones
    std::chrono::steady_clock::time_point m_prevMonotonic{};
    std::chrono::nanoseconds m_prevBoottime{0};
    // Time taken from readings minus 500 ms for each interval made of it,
    // since the baseline; kept between -125 and 375 ms (see SampleTimed).
    std::chrono::nanoseconds m_carry{0};
    bool m_rateKnown = false;
    bool m_capacityWarned = false;
};

}  // namespace vantrel
