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
    std::map<int, ProbeResult> byProbe;  // of the trace (three probes per hop)
    int rows;                             // of the trace
    std::uint32_t lastAddress;
    int hops;                             // the hop count over the same path
};

TEST(TraceRoute, RowsEndWhereTheLastProbeOfAHopIsNotExpired)
{
    const std::uint32_t dest = Ip(10, 9, 9, 9);
    const PathCase cases[] = {
        {"destination at the first hop", 0, {}, 1, dest, 1},
        {"three routers", 3, {}, 4, dest, 4},
        {"twelve routers", 12, {}, 13, dest, 13},
        // A loop: every hop expires, so the walk stops after 32 rows.
        {"forty routers", 40, {}, 32, Ip(10, 0, 32, 1), 32},
        {"second router unreachable", 3, {{5, {ProbeStatus::Unreachable, Ip(10, 0, 2, 1), 1}}}, 2, Ip(10, 0, 2, 1), 4},
        // Only the hop's last probe decides: a silent first probe goes on...
        {"first probe of hop 2 silent", 3, {{3, {ProbeStatus::TimedOut, 0, 0}}}, 4, dest, 4},
        // ...a silent last probe ends the trace there.
        {"last probe of hop 2 silent", 3, {{5, {ProbeStatus::TimedOut, 0, 0}}}, 2, Ip(10, 0, 2, 1), 4},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePath path;
        path.routers = Routers(c.routers);
        path.byProbe = c.byProbe;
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

        FakePath countPath;
        countPath.routers = Routers(c.routers);
        FakeProber counter(countPath, nullptr);
        EXPECT_EQ(CountHops(counter, dest), c.hops);
        EXPECT_EQ(counter.ttls.size(), std::size_t(c.hops)) << "one probe per hop";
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
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(HopCells(rows[1]), (QStringList{"2", "10.0.2.1", "10.0.2.1", "2 ms", "*", "*"}));

    // No answer at all: the address and the name read 0.0.0.0.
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
        EXPECT_EQ(CountHops(counter, path.destination), std::nullopt);
    }
    // A router's "unreachable" is an answer: the count ends there.
    FakePath path;
    path.routers = Routers(3);
    path.byProbe = {{1, {ProbeStatus::Unreachable, Ip(10, 0, 2, 1), 1}}};
    FakeProber counter(path, nullptr);
    EXPECT_EQ(CountHops(counter, path.destination), 2);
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
    EXPECT_EQ(CountHops(counter, path.destination, kProbeTimeout, canceler.get()), std::nullopt);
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
