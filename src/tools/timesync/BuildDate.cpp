// The build day, apart from everything else: __DATE__ changes every day, and a
// compiler cache then compiles only this file again.
#include "tools/timesync/TimeProtocol.h"

namespace vantrel {
namespace {

// __DATE__ is "Mmm dd yyyy", the day padded with a space ("Dec  3 2026").
constexpr SystemTime ParseCompilerDate(const char* d)
{
    constexpr const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    SystemTime t;
    for (int m = 0; m < 12; ++m) {
        if (months[3 * m] == d[0] && months[3 * m + 1] == d[1] && months[3 * m + 2] == d[2])
            t.month = m + 1;
    }
    t.day = (d[4] == ' ' ? 0 : d[4] - '0') * 10 + (d[5] - '0');
    t.year = (d[7] - '0') * 1000 + (d[8] - '0') * 100 + (d[9] - '0') * 10 + (d[10] - '0');
    return t;
}

}  // namespace

std::int64_t BuildUnixSeconds()
{
    // __DATE__ is the build machine's local date, which runs up to 14 hours
    // ahead of UTC: the UTC day before it had begun when the build ran,
    // wherever it ran.
    static const std::int64_t seconds = UnixSeconds(ParseCompilerDate(__DATE__)) - 86400;
    return seconds;
}

}  // namespace vantrel
