/*
 * Converts between the Time Protocol's 32-bit seconds since 1900, Unix seconds and UTC calendar
 * fields, using integer day arithmetic that never consults the time zone. DecodeTimeReply and
 * ServerTimeUnix turn a reply into a believed Unix time, and UtcSystemTime, UnixSeconds and
 * Iso8601 carry such times to and from SystemTime.
 */
#include "tools/timesync/TimeProtocol.h"

namespace vantrel {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back; exact for
// every 64-bit day count that a 32-bit second count can reach (the eras are
// 400-year cycles of 146,097 days).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // Counts years from March, so the leap day falls at the end of a year; January and February
    // belong to the year before.
    y -= m <= 2;
    // Floor division, so negative years land in the previous 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;                                  // [0, 399]
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // [0, 146096]
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

}  // namespace

std::optional<std::uint32_t> DecodeTimeReply(const QByteArray& reply)
{
    if (reply.size() < kTimeReplyBytes)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(reply.constData());
    // Big-endian, and only the first 4 bytes are read: 00 00 01 00 gives 256.
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           std::uint32_t(b[3]);
}

std::uint32_t TimeProtocolToUnix(std::uint32_t value)
{
    return value - kSecondsFrom1900To1970;  // unsigned: modulo 2^32
}

SystemTime UtcSystemTime(std::int64_t unixSeconds)
{
    std::int64_t days = unixSeconds / kSecondsPerDay;
    std::int64_t rest = unixSeconds % kSecondsPerDay;
    // Moves a negative remainder into the day before: -1 gives day -1 and 86,399 s, that is
    // 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    SystemTime t;
    std::int64_t year = 0;
    CivilFromDays(days, year, t.month, t.day);
    t.year = static_cast<int>(year);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

// The milliseconds and the day of the week are not used.
std::int64_t UnixSeconds(const SystemTime& utc)
{
    return DaysFromCivil(utc.year, utc.month, utc.day) * kSecondsPerDay + utc.hour * 3600 +
           utc.minute * 60 + utc.second;
}

QString Iso8601(const SystemTime& utc)
{
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", utc.year, utc.month, utc.day,
                             utc.hour, utc.minute, utc.second);
}

std::optional<std::int64_t> ServerTimeUnix(std::uint32_t value, std::int64_t buildSeconds)
{
    // Seconds since the build, modulo 2^32.
    const std::uint32_t sinceBuild =
        TimeProtocolToUnix(value) - static_cast<std::uint32_t>(static_cast<std::uint64_t>(buildSeconds));
    // Example with build 1,700,000,000: a Unix value of 1,700,000,100 gives 100 and is kept;
    // 1,699,999,900 wraps to 2^32 - 100, above 2^31, and is refused.
    if (std::int64_t(sinceBuild) > kMaxSecondsAfterBuild)
        return std::nullopt;
    return buildSeconds + std::int64_t(sinceBuild);
}

}  // namespace vantrel
