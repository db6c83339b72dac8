#pragma once
// The figures of the network statistics panel, without the window: the totals
// that arrive from the statistics thread, the 63 half-second intervals of each
// direction, the graph's self-adjusting scale, the lights and the rate.
//
// Every byte count is 64-bit: the totals that arrive are 64-bit, and 32-bit
// arithmetic shows wrong figures after 4 GiB.
#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

namespace vantrel {

class NetStatsModel {
public:
    static constexpr int kHistory = 63;           // intervals of 500 ms: 31.5 s
    static constexpr int kIntervalsPerSecond = 2;
    static constexpr std::uint64_t kMinScale = 500;  // bytes per interval
    static constexpr int kTransferLights = 18;

    // Stores the latest totals; the first call of the run also takes them as
    // the since-start base and the previous totals.
    void SetTotals(std::uint64_t sent, std::uint64_t received);

    // Closes one interval: shifts the histories, records the bytes since the
    // previous sample and rescales.
    void TakeSample();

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
    // Transfer lights to light: 0 for no traffic, else rate / scale x 18,
    // at least 1; may exceed 18 (the rate adds both directions).
    int LitCount() const;

    // The graph polyline of one direction inside `area` (left, top, width,
    // height as QRect): starts at (left, centre) and has one point per
    // interval at x = left + i x step. Sent goes up, received down.
    std::vector<QPoint> GraphPoints(const QRect& area, bool sent) const;

private:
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
};

}  // namespace vantrel
