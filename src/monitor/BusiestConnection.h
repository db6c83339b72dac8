#pragma once
// The "Busiest connection" website rule: which established connection moved
// the most bytes (acknowledged by the peer plus received, from the kernel's
// tcp_info) over the last five seconds, and when to leave the current website
// for another one.
//
// The bytes of each connection are kept per second: for every connection the
// tracker remembers its byte count as it stood when each of the last five
// seconds began (the first walk within that second). The bytes a connection
// moved "over the last five seconds" are its count now minus the oldest of
// those, so the window is four to five whole seconds plus the part of the
// current one. Five numbers a connection, whatever the tick rate.
//
// Hysteresis: another connection takes the website's place only when it moved
// at least kSwitchFactor times the current one's bytes AND at least
// kSwitchFloor bytes more. Two downloads of about the same speed therefore
// never swap places, and a connection that moved a few packets more than an
// idle website does not take over either. When the current website's
// connection closed or stopped qualifying, the busiest one takes over at once;
// when nothing moved at all, the current website stays.
#include "monitor/MibTypes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

// How the website is chosen among the qualifying connections (the setting
// "Settings"/"WebsiteRule"): the last one in table order, or the busiest one.
// The SNMP back end offers no byte counts per connection and always uses the
// first rule.
enum class WebsiteRule { Last = 0, Busiest = 1 };

// The stored value as a rule; anything unknown is the default, Last.
inline WebsiteRule WebsiteRuleFromSetting(int value)
{
    return value == int(WebsiteRule::Busiest) ? WebsiteRule::Busiest : WebsiteRule::Last;
}

class BusiestConnection {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{5};
    static constexpr std::chrono::seconds kSlot{1};
    static constexpr int kSlots = int(kWindow / kSlot);
    static constexpr double kSwitchFactor = 1.5;
    static constexpr quint64 kSwitchFloor = 16 * 1024;  // octets

    // The rows of a fresh walk with tcp_info, in table order (TcpRowTableLess),
    // read at `now`. Connections no longer in the table are forgotten; one
    // that appears after the first walk counts all its bytes as recent (it
    // opened since the previous walk), one of the first walk only those it
    // moves from then on. Rows that `follow` (when given) refuses are not
    // kept: those that can never be a website, whose counts would only cost
    // memory.
    void Observe(std::span<const TcpRow> rows, Clock::time_point now,
                 const std::function<bool(const TcpRow&)>& follow = {});

    // The bytes `row`'s connection moved over the window ending at `now`; 0
    // for a connection the tracker does not know.
    quint64 Moved(const TcpRow& row, Clock::time_point now) const;

    // The website among `candidates` (the qualifying rows, in table order):
    // the index of the row to show, or nothing when there is no candidate.
    // `current` is the connection shown now, if any. Without movement in the
    // window the current connection stays when it is still a candidate, else
    // the last candidate wins, as in the classic rule.
    std::optional<std::size_t> Choose(std::span<const TcpRow* const> candidates, const TcpRow* current,
                                      Clock::time_point now) const;

    // Connections being followed (tests, benchmarks).
    std::size_t Size() const { return m_tracks.size(); }
    void Clear();

private:
    struct Track {
        TcpRow key;  // addresses and ports; its byte fields are unused
        quint64 total = 0;  // octets at the last walk
        // The count when slot s began (s = a number of seconds since the
        // tracker's first walk), at index s % kSlots; stamp says which s.
        std::array<quint64, kSlots> base{};
        std::array<std::int64_t, kSlots> stamp{};  // -1: never
    };
    std::int64_t SlotOf(Clock::time_point now) const;
    const Track* Find(const TcpRow& row) const;
    quint64 MovedBy(const Track& track, std::int64_t slot) const;

    std::vector<Track> m_tracks;  // in table order
    std::vector<Track> m_next;    // reused by Observe
    std::optional<Clock::time_point> m_origin;
};

}  // namespace vantrel
