// The network statistics panel's arithmetic: intervals, scale, lights, graph.
#include "skin/NetStatsModel.h"
#include "skin/SkinModel.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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


// Readings with clocks, made by hand: a steady download of 20 bytes per ms
// (10,000 bytes in each 500 ms interval) read at chosen moments.
struct Step {
    int atMs;                   // the reading's monotonic time after the first; -1: no new reading
    std::uint64_t received;     // octets since the previous reading
    std::uint64_t sent = 0;
    int sleptMs = 0;            // boot time ran on this much further (a suspend)
    int intervalsAfter = -1;    // intervals in the graph after this step's sample; -1: not checked
};

struct TimedCase {
    const char* what;
    std::uint64_t capacity;  // octets per second, 0 unknown
    std::vector<Step> steps;
    std::vector<std::uint64_t> received;  // the received intervals, oldest first
    bool rateKnown;
    int lit;
    std::uint64_t receivedSinceStart;
    bool steady = true;  // the same flow throughout: the rate never dips
};

// Feeds the steps, a sample after each, as the display timer would.
class TimedFeed {
public:
    explicit TimedFeed(std::uint64_t capacity) : m_capacity(capacity) {}
    void Reading(NetStatsModel& m, int atMs, std::uint64_t received, std::uint64_t sent, int sleptMs)
    {
        m_sent += sent;
        m_received += received;
        m_slept += std::chrono::milliseconds(sleptMs);
        TotalsReading r;
        r.sent = m_sent;
        r.received = m_received;
        // Far from the clocks' zero, as on a machine that has been up a while.
        r.monotonic = std::chrono::steady_clock::time_point(std::chrono::hours(30)) + std::chrono::milliseconds(atMs);
        r.boottime = std::chrono::hours(31) + std::chrono::milliseconds(atMs) + m_slept;
        r.capacity = m_capacity;
        r.interfaces = {"eth0"};
        m.SetReading(r);
    }

private:
    std::uint64_t m_capacity;
    std::uint64_t m_sent = 5'000'000;  // totals the machine counted before the run
    std::uint64_t m_received = 9'000'000;
    std::chrono::nanoseconds m_slept{0};
};

// The intervals recorded since the model started: the history from its first
// non-zero value (every interval these cases record carries bytes).
std::vector<std::uint64_t> Recorded(const std::array<std::uint64_t, NetStatsModel::kHistory>& history)
{
    auto first = std::find_if(history.begin(), history.end(), [](std::uint64_t v) { return v != 0; });
    return {first, history.end()};
}

TEST(NetStatsModelTest, TimedReadingsMakeIntervalsOfTheRealTime)
{
    const std::vector<std::uint64_t> four(4, 10'000);
    const TimedCase cases[] = {
        {"first reading is only the baseline", 0, {{0, 0, 0, 0, 0}}, {}, false, 0, 0},
        {"normal 500 ms", 0, {{0, 0}, {500, 10'000, 0, 0, 1}, {1000, 10'000, 0, 0, 2}, {1500, 10'000, 0, 0, 3}},
         {10'000, 10'000, 10'000}, true, 18, 30'000},
        // The sample came just before the reading of its moment: it sees a
        // reading 250 ms on, closes no whole interval and waits; the next
        // one sees 750 ms more and closes two.
        {"jitter: 250 then 750 ms, graph waits a sample", 0,
         {{0, 0}, {500, 10'000, 0, 0, 1}, {750, 5'000, 0, 0, 1}, {1500, 15'000, 0, 0, 3}, {2000, 10'000, 0, 0, 4}},
         four, true, 18, 40'000},
        // The other phase: samples see readings 750 and 250 ms apart and
        // every sample closes one interval, each measured over its own time.
        {"jitter: 750 then 250 ms, one interval each", 0,
         {{0, 0}, {750, 15'000, 0, 0, 1}, {1000, 5'000, 0, 0, 2}, {1750, 15'000, 0, 0, 3}, {2000, 5'000, 0, 0, 4}},
         four, true, 18, 40'000},
        {"a short span counts bytes per 500 ms, not per sample", 0,
         {{0, 0}, {750, 15'000, 0, 0, 1}, {1000, 2'500, 0, 0, 2}}, {10'000, 5'000}, true, 9, 17'500, false},
        {"a sample 1.5 s late adds three intervals", 0, {{0, 0}, {500, 10'000, 0, 0, 1}, {2000, 30'000, 0, 0, 4}},
         four, true, 18, 40'000},
        {"no new reading: the graph waits, then catches up", 0,
         {{0, 0}, {500, 10'000, 0, 0, 1}, {-1, 0, 0, 0, 1}, {1500, 20'000, 0, 0, 3}}, {10'000, 10'000, 10'000}, true,
         18, 30'000},
        {"a 6 s gap is left out", 0, {{0, 0}, {500, 10'000, 0, 0, 1}, {6500, 120'000, 0, 0, 1}}, {10'000}, false, 18,
         130'000},
        {"after a gap the next interval counts", 0,
         {{0, 0}, {500, 10'000}, {6500, 120'000}, {7000, 10'000, 0, 0, 2}}, {10'000, 10'000}, true, 18, 140'000},
        {"a gap of 4.5 s still counts", 0, {{0, 0}, {4500, 90'000, 0, 0, 9}}, std::vector<std::uint64_t>(9, 10'000),
         true, 18, 90'000},
        {"suspend: boot time ran 20 s further", 0, {{0, 0}, {500, 10'000}, {1000, 400'000, 0, 20'000, 1}}, {10'000},
         false, 18, 410'000},
        // 20,000 octets per second carry 10,000 in 500 ms (12,500 with the slack).
        {"more than the link can carry is left out", 20'000,
         {{0, 0}, {500, 10'000, 0, 0, 1}, {1000, 100'000, 0, 0, 1}, {1500, 10'000, 0, 0, 2}}, {10'000, 10'000}, true,
         18, 120'000},
        {"capacity unknown: no check", 0, {{0, 0}, {500, 10'000}, {1000, 100'000}, {1500, 10'000, 0, 0, 3}},
         {10'000, 100'000, 10'000}, true, 4, 120'000, false},
        {"the line's speed both ways at once is possible", 20'000, {{0, 0}, {500, 10'000, 10'000, 0, 1}}, {10'000},
         true, 36, 10'000},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.what);
        NetStatsModel m;
        TimedFeed feed(c.capacity);
        std::uint64_t rateBefore = 0;
        for (const Step& s : c.steps) {
            if (s.atMs >= 0)
                feed.Reading(m, s.atMs, s.received, s.sent, s.sleptMs);
            m.TakeSample();
            if (s.intervalsAfter >= 0) {
                EXPECT_EQ(Recorded(m.ReceivedHistory()).size(), std::size_t(s.intervalsAfter)) << "at " << s.atMs;
                if (c.steady) {
                    EXPECT_GE(m.Rate(), rateBefore) << "at " << s.atMs << ": a steady flow never dips";
                }
            }
            rateBefore = m.Rate();
        }
        EXPECT_EQ(Recorded(m.ReceivedHistory()), c.received);
        EXPECT_EQ(m.RateKnown(), c.rateKnown);
        EXPECT_EQ(m.LitCount(), c.lit);
        EXPECT_EQ(m.ReceivedSinceStart(), c.receivedSinceStart) << "the totals keep every byte";
    }
}

TEST(NetStatsModelTest, JitteredSamplesKeepTheGraphsTimeTrue)
{
    // Readings every 250 ms, each a few ms off its moment as the statistics
    // thread's tick wanders; samples every 500 ms that see the reading of
    // their moment or, now and then, the one before. The graph holds one
    // interval per 500 ms of readings (within one); a sample on time after
    // one on time adds exactly one; every interval of the steady flow is
    // 10,000 bytes, and the rate never dips.
    NetStatsModel m;
    TimedFeed feed(0);
    feed.Reading(m, 0, 0, 0, 0);
    int grid = 0, lastMs = 0, late = 0;
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    bool previousMissed = false;
    std::size_t before = 0;
    for (int sample = 1; sample <= 60; ++sample) {
        const bool missed = next() % 3 == 0;
        late += missed;
        const int seen = sample * 500 - (missed ? 250 : 0);
        for (; grid < seen; grid += 250) {
            const int at = grid + 250 + int(next() % 7) - 3;  // +-3 ms
            feed.Reading(m, at, std::uint64_t(at - lastMs) * 20, 0, 0);
            lastMs = at;
        }
        m.TakeSample();
        const std::vector<std::uint64_t> recorded = Recorded(m.ReceivedHistory());
        SCOPED_TRACE("sample " + std::to_string(sample));
        EXPECT_LE(recorded.size(), std::size_t(grid / 500));
        EXPECT_GE(recorded.size() + 1, std::size_t(grid / 500));
        if (!missed && !previousMissed) {
            EXPECT_EQ(recorded.size() - before, 1u);
        }
        EXPECT_EQ(recorded, std::vector<std::uint64_t>(recorded.size(), 10'000));
        EXPECT_EQ(m.Rate(), recorded.empty() ? 0u : 10'000u);
        EXPECT_EQ(m.RateKnown(), !recorded.empty());
        previousMissed = missed;
        before = recorded.size();
    }
    EXPECT_GT(late, 10);
    EXPECT_EQ(m.RateBitsPerSecond(), 160'000u);
}

TEST(NetStatsModelTest, RebaseStartsAgainFromTheNextReading)
{
    NetStatsModel m;
    TimedFeed feed(0);
    feed.Reading(m, 0, 0, 0, 0);
    feed.Reading(m, 500, 10'000, 0, 0);
    m.TakeSample();
    ASSERT_TRUE(m.RateKnown());
    // Resumed: the reading held is from before the sleep, the next one from
    // after it; neither is an interval's end.
    m.Rebase();
    EXPECT_FALSE(m.RateKnown());
    m.TakeSample();
    feed.Reading(m, 600, 50'000, 0, 0);
    m.TakeSample();
    EXPECT_EQ(Recorded(m.ReceivedHistory()), std::vector<std::uint64_t>{10'000});
    feed.Reading(m, 1100, 10'000, 0, 0);
    m.TakeSample();
    EXPECT_EQ(Recorded(m.ReceivedHistory()), (std::vector<std::uint64_t>{10'000, 10'000}));
    EXPECT_TRUE(m.RateKnown());
    EXPECT_EQ(m.ReceivedSinceStart(), 70'000u);
}

TEST(NetStatsModelTest, UntimedTotalsKnowTheRateAfterAWholeInterval)
{
    NetStatsModel m;
    m.TakeSample();
    EXPECT_FALSE(m.RateKnown());
    m.SetTotals(100, 100);
    m.TakeSample();
    EXPECT_FALSE(m.RateKnown()) << "the first totals came inside that interval";
    m.SetTotals(300, 100);
    m.TakeSample();
    EXPECT_TRUE(m.RateKnown());
    EXPECT_EQ(m.NewestSent(), 200u);
}

std::vector<std::string> g_warnings;
void CollectWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && QByteArray(context.category) == "vantrel.monitor")
        g_warnings.push_back(text.toStdString());
}

TEST(NetStatsModelTest, AnImpossibleDifferenceIsLoggedOnce)
{
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarning);
    NetStatsModel m;
    TimedFeed feed(20'000);
    feed.Reading(m, 0, 0, 0, 0);
    for (int i = 1; i <= 4; ++i) {
        feed.Reading(m, 500 * i, 1'000'000, 0, 0);
        m.TakeSample();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(Recorded(m.ReceivedHistory()).empty());
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("1000000 received"), std::string::npos) << g_warnings[0];
    EXPECT_NE(g_warnings[0].find("20000 octets/s"), std::string::npos) << g_warnings[0];
}

}  // namespace
}  // namespace vantrel
