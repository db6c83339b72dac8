#include "skin/NetStatsModel.h"

#include <algorithm>

namespace vantrel {

void NetStatsModel::SetTotals(std::uint64_t sent, std::uint64_t received)
{
    if (!m_sentBaseTaken) {
        m_sentBaseTaken = true;
        m_sentBase = sent;
        m_prevSent = sent;
    }
    if (!m_receivedBaseTaken) {
        m_receivedBaseTaken = true;
        m_receivedBase = received;
        m_prevReceived = received;
    }
    m_currentSent = sent;
    m_currentReceived = received;
}

void NetStatsModel::TakeSample()
{
    std::rotate(m_sent.begin(), m_sent.begin() + 1, m_sent.end());
    std::rotate(m_received.begin(), m_received.begin() + 1, m_received.end());
    m_sent[kHistory - 1] = m_currentSent - m_prevSent;
    m_received[kHistory - 1] = m_currentReceived - m_prevReceived;
    m_prevSent = m_currentSent;
    m_prevReceived = m_currentReceived;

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
