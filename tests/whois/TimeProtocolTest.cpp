// The Time Protocol reply and the conversion to the UTC calendar.
#include "QtPrinters.h"
#include "SystemTimePrinter.h"
#include "tools/timesync/TimeProtocol.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vantrel;

namespace {

TEST(TimeProtocol, Reply)
{
    const struct {
        QByteArray bytes;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {QByteArray("\xBC\x17\xC2\x00", 4), 3155673600u},
        {QByteArray("\xBC\x17\xC2\x00\x00\x00\x00\x00", 8), 3155673600u},  // 8-byte field: first 4
        {QByteArray("\xFF\xFF\xFF\xFF", 4), 0xFFFFFFFFu},
        {QByteArray("\x00\x00\x00\x00", 4), 0u},
        {QByteArray("\xBC\x17\xC2", 3), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeTimeReply(c.bytes), c.value) << c.bytes.toHex().toStdString();
}

TEST(TimeProtocol, Conversion)
{
    const struct {
        std::uint32_t value;
        const char* utc;
        std::uint32_t unix;
    } cases[] = {
        {3155673600u, "2000-01-01T00:00:00Z", 946684800u},
        {2208988800u, "1970-01-01T00:00:00Z", 0u},
        {3160857599u, "2000-02-29T23:59:59Z", 951868799u},  // leap day of a year divisible by 400
        {3913056000u, "2024-01-01T00:00:00Z", 1704067200u},
        {0xFFFFFFFFu, "2036-02-07T06:28:15Z", 2085978495u},
        // Before 1970 the difference wraps modulo 2^32, into 2036 and later.
        {0u, "2036-02-07T06:28:16Z", 2085978496u},
        {2208988799u, "2106-02-07T06:28:15Z", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeProtocolToUnix(c.value), c.unix) << c.value;
        const SystemTime t = UtcSystemTime(TimeProtocolToUnix(c.value));
        EXPECT_EQ(Iso8601(t), QString::fromLatin1(c.utc)) << c.value;
        EXPECT_EQ(t.dayOfWeek, 0);
        EXPECT_EQ(t.milliseconds, 0);
        EXPECT_EQ(UnixSeconds(t), std::int64_t(c.unix)) << c.value;
    }
}

TEST(TimeProtocol, CalendarAgreesWithTheCLibraryEveryDay)
{
    // Every day over 1970..2106, at a time of day that changes with it.
    for (std::int64_t s = 0; s <= 0xFFFFFFFFll; s += 86400 + 3607) {
        const time_t t = static_cast<time_t>(s);
        tm ref{};
        ASSERT_NE(gmtime_r(&t, &ref), nullptr);
        const SystemTime ours = UtcSystemTime(s);
        ASSERT_EQ(ours.year, ref.tm_year + 1900) << s;
        ASSERT_EQ(ours.month, ref.tm_mon + 1) << s;
        ASSERT_EQ(ours.day, ref.tm_mday) << s;
        ASSERT_EQ(ours.hour * 3600 + ours.minute * 60 + ours.second,
                  ref.tm_hour * 3600 + ref.tm_min * 60 + ref.tm_sec)
            << s;
        ASSERT_EQ(UnixSeconds(ours), s);
    }
}

TEST(TimeProtocol, ServerTimeIsBelievedFromTheBuildDayFor68Years)
{
    const std::int64_t build = 1797120000;  // 2026-12-13
    const std::int64_t span = kMaxSecondsAfterBuild;
    const auto value = [](std::int64_t unix) {
        return static_cast<std::uint32_t>(std::uint64_t(unix) + kSecondsFrom1900To1970);
    };
    const struct {
        const char* name;
        std::uint32_t value;
        std::optional<std::int64_t> unix;
    } cases[] = {
        {"the build day", value(build), build},
        {"a second before it", value(build - 1), std::nullopt},
        {"1970", 2208988800u, std::nullopt},
        {"2000", 3155673600u, std::nullopt},
        {"all ones: 2036", 0xFFFFFFFFu, 2085978495},
        // Past 2036 the 32 bits start again from 0, and count on.
        {"zero: 2036", 0u, 2085978496},
        {"2040, wrapped", value(2208988800), 2208988800},
        {"68 years after", value(build + span), build + span},
        {"a second more", value(build + span + 1), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerTimeUnix(c.value, build), c.unix) << c.name;
    // The day before the one this program was built on: midnight, and not in
    // the future even for a build just after midnight east of UTC.
    const std::int64_t built = BuildUnixSeconds();
    EXPECT_EQ(built % 86400, 0);
    EXPECT_GT(built, 1767225600);  // 2026-01-01
    EXPECT_LE(built, std::int64_t(std::time(nullptr)));
}

}  // namespace
