#pragma once
// The periodic optimization alert's decision: shown at the first start and
// whenever more than 30 whole days have passed since it was last shown.
#include <cstdint>

namespace vantrel {

struct AlertDecision {
    bool show = false;        // the alert is shown
    bool storeNow = false;    // "LastTimeAsked" gets the current time
    std::uint32_t days = 0;   // the day count handed to the alert
};

// now and last are seconds since 1970-01-01 UTC, as stored (32 bits). last == 0
// is a first start. A clock set back gives a negative difference, which taken
// unsigned is a huge day count, so the alert is shown then too.
constexpr AlertDecision DecideOptimizationAlert(std::uint32_t now, std::uint32_t last)
{
    if (last == 0)
        return {true, true, 0xFFFFFFFFu};
    const auto diff = static_cast<std::int64_t>(static_cast<std::int32_t>(now - last));
    // Truncated toward zero as a signed division, then compared unsigned.
    const auto days = static_cast<std::uint32_t>(static_cast<std::int32_t>(diff / 86400));
    const bool show = days > 30;
    return {show, show, days};
}

}  // namespace vantrel
