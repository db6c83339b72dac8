// The walk of the trace and the hop count over simulated paths: the stop
// rule, the 32-hop bound, cancel, router names and the row's texts.
#include "FakePath.h"
#include "QtPrinters.h"
#include "monitor/HostResolver.h"
#include "tools/traceroute/TraceRoute.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using icmp::ProbeStatus;

namespace {

std::vector<std::uint32_t> Routers(int n)
{
    std::vector<std::uint32_t> r;
    for (int i = 1; i <= n; ++i)
        r.push_back(Ip(10, 0, std::uint8_t(i), 1));
    return r;
}

std::vector<HopRecord> Trace(FakeProber& prober, std::uint32_t dest, TraceEnd* end = nullptr,
                             IHostResolver* resolver = nullptr)
{
    std::vector<HopRecord> rows;
    TraceOptions options;
    options.resolver = resolver;
    const TraceEnd e = RunTrace(prober, dest, options, [&](const HopRecord& r) { rows.push_back(r); });
    if (end)
        *end = e;
    return rows;
}

struct PathCase {
    const char* name;
    int routers;
    std::set<int> silentTtls;             // every probe of these hops goes unanswered
    int silentFrom;                       // and of every hop from this one on (0: none)
    std::map<int, ProbeResult> byProbe;   // of the trace (three probes per hop)
    int rows;                             // of the trace
    std::uint32_t lastAddress;
    std::map<int, ProbeResult> countByProbe;  // of the hop count (one probe per hop)
    std::optional<int> hops;
    HopCountEnd countEnd;
};

TEST(TraceRoute, TheWalkGoesOnThroughSilenceAndEndsAtAnAnswerOrAfterThreeSilentHops)
{
    const std::uint32_t dest = Ip(10, 9, 9, 9);
    const ProbeResult silent{ProbeStatus::TimedOut, 0, 0};
    using E = HopCountEnd;
    const PathCase cases[] = {
        {"destination at the first hop", 0, {}, 0, {}, 1, dest, {}, 1, E::Reached},
        {"three routers", 3, {}, 0, {}, 4, dest, {}, 4, E::Reached},
        {"twelve routers", 12, {}, 0, {}, 13, dest, {}, 13, E::Reached},
        // A loop: every hop expires, so the walk stops after 32 rows, and
        // the destination's distance stays unknown.
        {"forty routers", 40, {}, 0, {}, 32, Ip(10, 0, 32, 1), {}, std::nullopt, E::TooFar},
        {"second router reports unreachable", 3, {}, 0, {{5, {ProbeStatus::Unreachable, Ip(10, 0, 2, 1), 1}}},
         2, Ip(10, 0, 2, 1), {{1, {ProbeStatus::Unreachable, Ip(10, 0, 2, 1), 1}}}, std::nullopt, E::Unreachable},
        {"destination refuses (admin prohibited)", 2, {}, 0, {{6, {ProbeStatus::Unreachable, dest, 1}}}, 3, dest,
         {{2, {ProbeStatus::Unreachable, dest, 1}}}, 3, E::Reached},
        // A router that rate-limits its answers: whichever of its probes
        // goes unanswered, the walk goes on to the destination.
        {"first probe of hop 2 silent", 3, {}, 0, {{3, silent}}, 4, dest, {{1, silent}}, 4, E::Reached},
        {"last probe of hop 2 silent", 3, {}, 0, {{5, silent}}, 4, dest, {{1, silent}}, 4, E::Reached},
        {"two probes of hop 2 silent", 3, {}, 0, {{4, silent}, {5, silent}}, 4, dest, {}, 4, E::Reached},
        {"hops 2 and 3 silent", 3, {2, 3}, 0, {}, 4, dest, {}, 4, E::Reached},
        {"a silent run broken by an answer", 6, {2, 3, 5, 6}, 0, {}, 7, dest, {}, 7, E::Reached},
        // Nothing answers beyond the first router: three silent hops end it.
        {"silent destination", 1, {}, 2, {}, 4, 0, {}, std::nullopt, E::Silent},
        {"nothing answers at all", 5, {}, 1, {}, 3, 0, {}, std::nullopt, E::Silent},
        // The destination kept quiet once (its answers are rate-limited too):
        // asked again, it answers at its real distance, not one hop further.
        {"destination silent once", 3, {}, 0, {}, 4, dest, {{3, silent}}, 4, E::Reached},
        {"destination silent once after a silent router", 3, {}, 0, {}, 4, dest, {{2, silent}, {3, silent}}, 4, E::Reached},
        // Silent on two probes in a row (hops 4 and 5), then, as a token
        // bucket does, on one or both probes after its answer at hop 6. The
        // rechecks go 5, 4, and 5, 4 again for what stayed silent: asked
        // nearest first and once, 4 would get the silence and 5 the answer.
        {"destination silent twice", 3, {}, 0, {}, 4, dest, {{3, silent}, {4, silent}}, 4, E::Reached},
        {"destination silent twice and on the first recheck", 3, {}, 0, {}, 4, dest,
         {{3, silent}, {4, silent}, {6, silent}}, 4, E::Reached},
        {"destination silent twice and on hop 4's first recheck", 3, {}, 0, {}, 4, dest,
         {{3, silent}, {4, silent}, {7, silent}}, 4, E::Reached},
        {"destination silent twice and on both first rechecks", 3, {}, 0, {}, 4, dest,
         {{3, silent}, {4, silent}, {6, silent}, {7, silent}}, 4, E::Reached},
        // Hop 3 a silent router, the destination silent on its first
        // recheck: the recheck stops at the router and asks hop 4 again.
        {"destination silent twice after a silent router", 3, {}, 0, {}, 4, dest,
         {{2, silent}, {3, silent}, {5, silent}}, 4, E::Reached},
        // Three silent probes in a row before any answer end the count.
        {"destination silent three times", 3, {}, 0, {}, 4, dest, {{3, silent}, {4, silent}, {5, silent}},
         std::nullopt, E::Silent},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePath path;
        path.routers = Routers(c.routers);
        path.byProbe = c.byProbe;
        path.silentTtls = c.silentTtls;
        path.silentFrom = c.silentFrom;
        FakeProber tracer(path, nullptr);
        TraceEnd end = TraceEnd::Canceled;
        const std::vector<HopRecord> rows = Trace(tracer, dest, &end);
        EXPECT_EQ(end, TraceEnd::Finished);
        ASSERT_EQ(int(rows.size()), c.rows);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].hop, int(i) + 1);
        EXPECT_EQ(rows.back().address, c.lastAddress);
        EXPECT_LE(*std::max_element(tracer.ttls.begin(), tracer.ttls.end()), kMaxHops);
        EXPECT_EQ(tracer.ttls.size(), rows.size() * 3) << "three probes per hop";

        FakePath countPath = path;
        countPath.byProbe = c.countByProbe;
        FakeProber counter(countPath, nullptr);
        const HopCount count = CountHops(counter, dest);
        EXPECT_EQ(count.hops, c.hops);
        EXPECT_EQ(count.end, c.countEnd);
        EXPECT_EQ(HopCountFailure(count).isEmpty(), c.hops.has_value());
        EXPECT_LE(counter.ttls.size(), std::size_t(kMaxHops + kSilentHopsToStop));
    }
}

TEST(TraceRoute, SilentProbesShowAStarAndTheAddressOfWhoeverAnswered)
{
    FakePath path;
    path.routers = Routers(2);
    // Hop 2: the first probe answered, the other two did not.
    path.byProbe = {{4, {ProbeStatus::TimedOut, 0, 0}}, {5, {ProbeStatus::TimedOut, 0, 0}}};
    FakeProber prober(path, nullptr);
    const std::vector<HopRecord> rows = Trace(prober, path.destination);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(HopCells(rows[1]), (QStringList{"2", "10.0.2.1", "10.0.2.1", "2 ms", "*", "*"}));

    // No answer at all: the address and the name read 0.0.0.0. A probe that
    // could not be sent ends the trace at its hop.
    FakePath silent;
    silent.byProbe = {{0, {ProbeStatus::TimedOut, 0, 0}}, {1, {ProbeStatus::TimedOut, 0, 0}},
                      {2, {ProbeStatus::Failed, 0, 0}}};
    FakeProber quiet(silent, nullptr);
    const std::vector<HopRecord> none = Trace(quiet, silent.destination);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(HopCells(none[0]), (QStringList{"1", "0.0.0.0", "0.0.0.0", "*", "*", "*"}));
}

TEST(TraceRoute, AProbeThatCouldNotBeSentGivesNoHopCount)
{
    for (const ProbeResult& failure : {ProbeResult{ProbeStatus::Failed, 0, 0},
                                       ProbeResult{ProbeStatus::Unreachable, 0, 0}}) {
        FakePath path;
        path.routers = Routers(3);
        path.byProbe = {{1, failure}};  // the second hop's probe
        FakeProber counter(path, nullptr);
        const HopCount count = CountHops(counter, path.destination);
        EXPECT_EQ(count.hops, std::nullopt);
        EXPECT_EQ(count.end, HopCountEnd::NotSent);
        EXPECT_EQ(HopCountFailure(count), "the probes could not be sent");
    }
}

TEST(TraceRoute, RouterNamesComeFromReverseLookups)
{
    struct Names final : IHostResolver {
        std::optional<QString> HostName() override { return std::nullopt; }
        std::optional<quint32> Resolve(const QString&) override { return std::nullopt; }
        std::optional<QString> ReverseLookup(quint32 a) override
        {
            if (a == Ip(10, 0, 1, 1))
                return QStringLiteral("gw.example");
            return std::nullopt;
        }
    } names;
    FakePath path;
    path.routers = Routers(2);
    FakeProber prober(path, nullptr);
    const std::vector<HopRecord> rows = Trace(prober, path.destination, nullptr, &names);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "gw.example");
    EXPECT_EQ(rows[1].name, "N/A");
}

TEST(TraceRoute, CancelEndsWithoutARowForTheHopInProgress)
{
    auto canceler = std::make_shared<ProbeCanceler>();
    FakePath path;
    path.routers = Routers(5);
    path.holdAtTtl = 3;
    FakeProber prober(path, canceler);
    std::vector<HopRecord> rows;
    TraceOptions options;
    options.canceler = canceler.get();
    FakeProber::held.store(false);
    std::thread cancel([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!FakeProber::held.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        canceler->Cancel();
    });
    const TraceEnd end = RunTrace(prober, path.destination, options, [&](const HopRecord& r) { rows.push_back(r); });
    cancel.join();
    EXPECT_EQ(end, TraceEnd::Canceled);
    EXPECT_EQ(rows.size(), 2u);

    FakeProber counter(path, canceler);
    const HopCount count = CountHops(counter, path.destination, kProbeTimeout, canceler.get());
    EXPECT_EQ(count.hops, std::nullopt);
    EXPECT_EQ(count.end, HopCountEnd::Canceled);
}

TEST(TraceRoute, RowTextsAndJson)
{
    HopRecord r;
    r.hop = 3;
    r.name = QStringLiteral("a \"quoted\"\\name\x01");
    r.address = 0x0100007F;  // the bytes 127, 0, 0, 1 as they travel
    r.rttMs = {12, std::nullopt, 0};
    EXPECT_EQ(HopCells(r), (QStringList{"3", r.name, "127.0.0.1", "12 ms", "*", "0 ms"}));
    EXPECT_EQ(HopJson(r), QByteArray(R"({"hop": 3, "name": "a \"quoted\"\\name\u0001", "address": "127.0.0.1", "rtt": [12, null, 0]})"));
    EXPECT_EQ(StatusJson(QStringLiteral("Finished Trace Route!")), QByteArray(R"({"status": "Finished Trace Route!"})"));
    EXPECT_EQ(JsonString(QString::fromUtf8("h\xc3\xa9")), QByteArray("\"h\xc3\xa9\""));
}

}  // namespace
