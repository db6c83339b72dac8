// The network statistics panel's arithmetic: intervals, scale, lights, graph.
#include "skin/NetStatsModel.h"
#include "skin/SkinModel.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A model whose first totals (0, 0) have arrived.
NetStatsModel Started()
{
    NetStatsModel m;
    m.SetTotals(0, 0);
    return m;
}

// Feeds one interval of `sent` and `received` bytes.
void Interval(NetStatsModel& m, std::uint64_t sent, std::uint64_t received)
{
    m.SetTotals(m.CurrentSent() + sent, m.CurrentReceived() + received);
    m.TakeSample();
}

TEST(NetStatsModelTest, BeforeAnyTotalsEverythingIsZero)
{
    NetStatsModel m;
    m.TakeSample();
    EXPECT_EQ(m.NewestSent(), 0u);
    EXPECT_EQ(m.Rate(), 0u);
    EXPECT_EQ(m.LitCount(), 0);
    EXPECT_EQ(m.ScaleMax(), 500u);
    for (const QPoint& p : m.GraphPoints(QRect(17, 64, 126, 50), true))
        EXPECT_EQ(p.y(), 89);
}

TEST(NetStatsModelTest, FirstTotalsAreTheBaseAndAreNotAnInterval)
{
    NetStatsModel m;
    m.SetTotals(1'000'000, 2'000'000);
    m.TakeSample();
    EXPECT_EQ(m.NewestSent(), 0u);
    m.SetTotals(1'000'250, 2'000'100);
    m.TakeSample();
    EXPECT_EQ(m.NewestSent(), 250u);
    EXPECT_EQ(m.NewestReceived(), 100u);
    EXPECT_EQ(m.SentSinceStart(), 250u);
    EXPECT_EQ(m.ReceivedSinceStart(), 100u);
}

TEST(NetStatsModelTest, CountsBeyondFourGibibytesStayExact)
{
    NetStatsModel m;
    const std::uint64_t start = 0xFFFF'FF00ull;  // just under 2^32
    m.SetTotals(start, 0);
    m.TakeSample();
    m.SetTotals(start + 0x200, 5ull << 32);
    m.TakeSample();
    EXPECT_EQ(m.NewestSent(), 0x200u) << "no wrap at 2^32";
    EXPECT_EQ(m.SentSinceStart(), 0x200u);
    EXPECT_EQ(m.ReceivedSinceStart(), 5ull << 32);
}

TEST(NetStatsModelTest, RateIsBitsPerSecondOfASteadyDownload)
{
    // A steady 1,914 kbit/s download: 122,496 bytes in each 500 ms interval.
    NetStatsModel m = Started();
    for (int i = 0; i < 6; ++i)
        Interval(m, 0, 122'496);
    EXPECT_EQ(m.Rate(), 122'496u);  // bytes per interval, as the lights use it
    EXPECT_EQ(m.RateBitsPerSecond(), 1'914u * 1024u);
    EXPECT_EQ(skin::FormatKilo(m.RateBitsPerSecond(), false, QLocale::c()), QStringLiteral("1914.00"));
}

TEST(NetStatsModelTest, OneIntervalOf250BytesLightsNineAndPeaksTwelvePixels)
{
    NetStatsModel m = Started();
    Interval(m, 250, 0);
    EXPECT_EQ(m.Rate(), 250u);  // average of five is 50, the newest 250
    EXPECT_EQ(m.LitCount(), 9);
    const std::vector<QPoint> sent = m.GraphPoints(QRect(17, 64, 126, 50), true);
    ASSERT_EQ(sent.size(), 64u);
    EXPECT_EQ(sent.back(), QPoint(141, 89 - 12));

    NetStatsModel one = Started();
    Interval(one, 1, 0);
    EXPECT_EQ(one.LitCount(), 1);
    EXPECT_EQ(one.GraphPoints(QRect(17, 64, 126, 50), true).back().y(), 88) << "at least 1 pixel";

    NetStatsModel both = Started();
    Interval(both, 600, 900);
    EXPECT_EQ(both.ScaleMax(), 900u);
    EXPECT_EQ(both.LitCount(), 30) << "1500 / 900 x 18: more than the 18 lights";
}

TEST(NetStatsModelTest, ScaleFallsATenthOfTheWayPerInterval)
{
    NetStatsModel m = Started();
    Interval(m, 10'000, 0);
    EXPECT_EQ(m.ScaleMax(), 10'000u);
    for (int i = 0; i < NetStatsModel::kHistory - 1; ++i)
        Interval(m, 0, 0);
    EXPECT_EQ(m.ScaleMax(), 10'000u) << "the burst is still in the history";
    const std::uint64_t expected[] = {9'050, 8'195, 7'426};
    for (const std::uint64_t e : expected) {
        Interval(m, 0, 0);
        EXPECT_EQ(m.ScaleMax(), e);
    }
    for (int i = 0; i < 200; ++i)
        Interval(m, 0, 0);
    // A tenth of a gap under 10 rounds to nothing, so it settles just above 500.
    EXPECT_GE(m.ScaleMax(), 500u) << "never below 500";
    EXPECT_LT(m.ScaleMax(), 510u);
}

TEST(NetStatsModelTest, FullScaleSamplesLandOnEveryOtherColumnAtTheEdges)
{
    NetStatsModel m = Started();
    for (int i = 0; i < NetStatsModel::kHistory; ++i)
        Interval(m, 500, 500);
    const QRect graph(17, 64, 126, 50);
    const std::vector<QPoint> up = m.GraphPoints(graph, true);
    const std::vector<QPoint> down = m.GraphPoints(graph, false);
    EXPECT_EQ(up.front(), QPoint(17, 89));
    for (int i = 0; i < NetStatsModel::kHistory; ++i) {
        EXPECT_EQ(up[i + 1], QPoint(17 + 2 * i, 65));
        EXPECT_EQ(down[i + 1], QPoint(17 + 2 * i, 113));
    }
}

}  // namespace
}  // namespace vantrel
