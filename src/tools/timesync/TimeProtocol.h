#pragma once
// The Time Protocol (RFC 868) on TCP port 37: the client connects and sends
// nothing; the server sends the seconds since 1900-01-01 00:00:00 UTC as an
// unsigned 32-bit number in network byte order and closes the connection.
//
//   bytes BC 17 C2 00  ->  3,155,673,600  ->  2000-01-01 00:00:00 UTC
//
// Some servers send more than the 4 bytes (inetutils' built-in service sends
// the number in an 8-byte field, its first 4 bytes as above and 4 zero bytes):
// only the first 4 count.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantrel {

inline constexpr quint16 kTimeProtocolPort = 37;
inline constexpr int kTimeReplyBytes = 4;
// Seconds from 1900-01-01 to 1970-01-01: 70 years with 17 leap days.
inline constexpr std::uint32_t kSecondsFrom1900To1970 = 2208988800u;

// The number in a reply; nothing when it is shorter than 4 bytes.
std::optional<std::uint32_t> DecodeTimeReply(const QByteArray& reply);

// Seconds since 1970-01-01 00:00:00 UTC: value - 2,208,988,800 modulo 2^32, so
// a value before 1970 wraps to a time after 2036 instead of going negative.
std::uint32_t TimeProtocolToUnix(std::uint32_t value);

// A calendar time in UTC, as the system clock is set.
struct SystemTime {
    int year = 1970;
    int month = 1;      // 1..12
    int dayOfWeek = 0;  // ignored when setting the clock
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
    bool operator==(const SystemTime&) const = default;
};

// The UTC calendar date and time of a count of seconds since 1970; independent
// of the local time zone. The day of the week is left 0.
SystemTime UtcSystemTime(std::int64_t unixSeconds);

// The other way round (proleptic Gregorian calendar, no leap seconds).
std::int64_t UnixSeconds(const SystemTime& utc);

// "2000-01-01T00:00:00Z".
QString Iso8601(const SystemTime& utc);

// Seconds since 1970 of 00:00 UTC on the day before the one this program was
// built on (the compiler's __DATE__, the build machine's local date, which
// follows SOURCE_DATE_EPOCH in a reproducible build; local dates run up to a
// day ahead of UTC's). No correct clock reads earlier.
std::int64_t BuildUnixSeconds();

// A server's time is believed only from the build day up to 2^31 seconds
// (68 years, the span of a signed 32-bit count) after it.
inline constexpr std::int64_t kMaxSecondsAfterBuild = std::int64_t(1) << 31;

// The time a Time Protocol number stands for, in seconds since 1970: of the
// 136-year eras the 32 bits repeat in, the one that puts it at or after
// `buildSeconds` (so the number wraps over in 2036 and still counts). Nothing
// when that lies more than kMaxSecondsAfterBuild after the build, which is
// where every time before the build lands too: no clock is set to such a time.
std::optional<std::int64_t> ServerTimeUnix(std::uint32_t value, std::int64_t buildSeconds);

}  // namespace vantrel
