/*
 * Observe walks each fresh connection table. For each connection it keeps a small ring of byte
 * counts, stamped by the second since the first walk, and Moved and Choose read those rings
 * through MovedBy. Rows and tracks stay in the same TcpRowTableLess order, which lets Observe and
 * Choose pair them in one merged pass and lets Find use binary search. Observe builds the new list
 * in m_next and swaps it in, so a connection missing from a walk is dropped.
 */
#include "monitor/BusiestConnection.h"

#include <algorithm>

namespace vantrel {
namespace {

quint64 TotalOf(const TcpRow& row)
{
    // Bytes sent and acknowledged by the peer plus bytes received; both counters only grow for one
    // socket.
    return row.bytesAcked + row.bytesReceived;
}

}  // namespace

std::int64_t BusiestConnection::SlotOf(Clock::time_point now) const
{
    // Whole seconds since the first walk, clamped at 0; before any walk every time is slot 0. For
    // example, 3.7 s after the origin is slot 3.
    return m_origin ? std::max<std::int64_t>(0, (now - *m_origin) / kSlot) : 0;
}

void BusiestConnection::Clear()
{
    m_tracks.clear();
    m_next.clear();
    m_origin.reset();
}

void BusiestConnection::Observe(std::span<const TcpRow> rows, Clock::time_point now,
                                const std::function<bool(const TcpRow&)>& follow)
{
    // The first walk sets the origin, and its connections start from their current totals so that
    // their earlier bytes never count as recent.
    const bool first = !m_origin;
    if (first)
        m_origin = now;
    const std::int64_t slot = SlotOf(now);
    // Slot 7 uses index 2 (7 % 5), overwriting whatever slot 2 left there.
    const std::size_t index = std::size_t(slot % kSlots);
    m_next.clear();
    m_next.reserve(rows.size());
    auto old = m_tracks.begin();
    for (const TcpRow& row : rows) {
        if (!row.haveInfo || row.state != kTcpStateEstablished || (follow && !follow(row)))
            continue;
        // Both lists are in table order: one pass pairs them.
        while (old != m_tracks.end() && TcpRowTableLess(old->key, row))
            ++old;
        const quint64 total = TotalOf(row);
        Track track;
        // A connection is carried over only when its count did not fall; a smaller total means the
        // addresses now belong to a new socket, which starts fresh.
        if (old != m_tracks.end() && old->key.SameConnection(row) && old->total <= total) {
            track = *old;
        } else {
            // New since the last walk (or its addresses were taken again by
            // a new socket, whose counters started from zero).
            track.key = row;
            track.key.haveInfo = false;
            // After the first walk a new connection starts from 0, so its whole count is recent: a
            // new row with 40000 bytes gets base 0 and has moved 40000.
            track.total = first ? total : 0;
            track.stamp.fill(-1);
        }
        // Only the first walk within a second records the base; later walks in the same second
        // only update total.
        if (track.stamp[index] != slot) {
            track.base[index] = track.total;  // the count as this second began
            track.stamp[index] = slot;
        }
        track.total = total;
        m_next.push_back(track);
    }
    m_tracks.swap(m_next);
}

quint64 BusiestConnection::MovedBy(const Track& track, std::int64_t slot) const
{
    // Counts only grow, so the oldest base in the window is the smallest.
    std::optional<quint64> base;
    for (int k = 0; k < kSlots; ++k) {
        // Only slots inside the window count: at slot 9 those are 5 through 9. Older stamps and
        // never-written ones (-1) are ignored.
        if (track.stamp[k] >= 0 && track.stamp[k] > slot - kSlots && track.stamp[k] <= slot)
            base = std::min(base.value_or(track.base[k]), track.base[k]);
    }
    // With bases of 1000 (slot 5) and 3000 (slot 8) and a total of 9000, the result is 8000. With
    // no base in the window it is 0.
    return base ? track.total - *base : 0;
}

const BusiestConnection::Track* BusiestConnection::Find(const TcpRow& row) const
{
    // Binary search needs m_tracks sorted by TcpRowTableLess, which Observe keeps by copying the
    // order of its input rows.
    const auto it = std::lower_bound(m_tracks.begin(), m_tracks.end(), row,
                                     [](const Track& t, const TcpRow& r) { return TcpRowTableLess(t.key, r); });
    return it != m_tracks.end() && it->key.SameConnection(row) ? &*it : nullptr;
}

quint64 BusiestConnection::Moved(const TcpRow& row, Clock::time_point now) const
{
    const Track* track = Find(row);
    return track ? MovedBy(*track, SlotOf(now)) : 0;
}

std::optional<std::size_t> BusiestConnection::Choose(std::span<const TcpRow* const> candidates,
                                                     const TcpRow* current, Clock::time_point now) const
{
    if (candidates.empty())
        return std::nullopt;
    const std::int64_t slot = SlotOf(now);
    std::size_t best = 0;
    quint64 bestMoved = 0;
    std::optional<std::size_t> kept;
    quint64 keptMoved = 0;
    auto track = m_tracks.begin();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const TcpRow& row = *candidates[i];
        while (track != m_tracks.end() && TcpRowTableLess(track->key, row))
            ++track;
        const quint64 moved =
            track != m_tracks.end() && track->key.SameConnection(row) ? MovedBy(*track, slot) : 0;
        // Because of >=, a later candidate wins a tie, so when nothing moved the last candidate is
        // best.
        if (moved >= bestMoved) {  // of equals the last, as in the classic rule
            best = i;
            bestMoved = moved;
        }
        if (current && row.SameConnection(*current)) {
            kept = i;
            keptMoved = moved;
        }
    }
    if (!kept)
        return best;  // with nothing moved: the last candidate
    // With the current connection at 20000 and the best at 40000, both tests pass (30000 and
    // 36384), so the website switches. With the best at 30000 the floor of 36384 is missed and the
    // current connection stays. When the current connection moved 0, the best must reach 16384
    // bytes.
    if (best != *kept && double(bestMoved) >= kSwitchFactor * double(keptMoved) &&
        bestMoved >= keptMoved + kSwitchFloor)
        return best;
    return kept;
}

}  // namespace vantrel
