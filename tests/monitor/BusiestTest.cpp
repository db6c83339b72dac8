// The busiest-connection website rule: the per-second window and the
// hysteresis over crafted counts, then over real connections in namespaces
// made by the test (IPv4 and IPv6 on one veth link).
#include "FakeMib.h"
#include "Netns.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/BusiestConnection.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/IpAddress.h"
#include "monitor/MibProvider.h"

#include <QTemporaryDir>

#include <thread>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

TcpRow Row(quint32 remotePort, quint64 bytes)
{
    TcpRow r;
    r.state = kTcpStateEstablished;
    r.localAddress = *ParseAddress("10.0.0.2");
    r.localPort = 40000;
    r.remoteAddress = *ParseAddress("192.0.2.1");
    r.remotePort = remotePort;
    r.haveInfo = true;
    r.bytesAcked = bytes / 2;
    r.bytesReceived = bytes - bytes / 2;
    return r;
}

std::vector<const TcpRow*> Pointers(const std::vector<TcpRow>& rows)
{
    std::vector<const TcpRow*> p;
    for (const TcpRow& r : rows)
        p.push_back(&r);
    return p;
}

// Counts against a clock the test moves: what each connection moved over the
// window, and which one the rule picks.
TEST(BusiestWindow, CountsOnlyTheLastFiveSeconds)
{
    BusiestConnection b;
    const auto t0 = BusiestConnection::Clock::time_point{} + 1000s;
    // Counts from before the first walk are history, not movement.
    b.Observe(std::vector{Row(80, 5'000'000), Row(443, 0)}, t0);
    EXPECT_EQ(b.Moved(Row(80, 0), t0), 0u);
    // 100 KiB a second on port 443 for three seconds.
    for (int s = 1; s <= 3; ++s)
        b.Observe(std::vector{Row(80, 5'000'000), Row(443, quint64(s) * 102400)}, t0 + s * 1s);
    EXPECT_EQ(b.Moved(Row(443, 0), t0 + 3s), 3u * 102400);
    // Then silence (no walk: nothing moved); the window slides past it.
    EXPECT_EQ(b.Moved(Row(443, 0), t0 + 6s), 2u * 102400);
    EXPECT_EQ(b.Moved(Row(443, 0), t0 + 9s), 0u);
    // A connection that opens after the first walk counts all its bytes.
    b.Observe(std::vector{Row(80, 5'000'000), Row(443, 307200), Row(8080, 70000)}, t0 + 10s);
    EXPECT_EQ(b.Moved(Row(8080, 0), t0 + 10s), 70000u);
    // Gone from the table: forgotten. A new socket on the same ports
    // starts again from zero and is counted from zero.
    b.Observe(std::vector{Row(443, 307200)}, t0 + 11s);
    EXPECT_EQ(b.Size(), 1u);
    b.Observe(std::vector{Row(443, 1000)}, t0 + 11s + 500ms);
    EXPECT_EQ(b.Moved(Row(443, 0), t0 + 11s + 500ms), 1000u);
}

TEST(BusiestWindow, SwitchesOnlyForClearlyMore)
{
    const auto t0 = BusiestConnection::Clock::time_point{} + 1000s;
    struct Case {
        const char* what;
        quint64 current, other;   // octets moved in the window
        bool switches;
    } cases[] = {
        {"equal streams", 1'000'000, 1'000'000, false},
        {"1.4 times", 1'000'000, 1'400'000, false},
        {"1.5 times", 1'000'000, 1'500'000, true},
        {"1.5 times but under 16 KiB more", 10'000, 15'000, false},
        {"idle website, a few packets elsewhere", 0, 16383, false},
        {"idle website, a stream elsewhere", 0, 16384, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BusiestConnection b;
        b.Observe(std::vector{Row(80, 0), Row(443, 0)}, t0);
        const std::vector rows{Row(80, c.other), Row(443, c.current)};
        b.Observe(rows, t0 + 2s);
        const auto candidates = Pointers(rows);
        EXPECT_EQ(b.Choose(candidates, &rows[1], t0 + 2s), c.switches ? 0u : 1u);
    }
}

TEST(BusiestWindow, WithoutACurrentWebsite)
{
    const auto t0 = BusiestConnection::Clock::time_point{} + 1000s;
    BusiestConnection b;
    EXPECT_EQ(b.Choose({}, nullptr, t0), std::nullopt);
    b.Observe(std::vector{Row(80, 0), Row(443, 0), Row(8080, 0)}, t0);
    std::vector rows{Row(80, 0), Row(443, 0), Row(8080, 0)};
    // Nothing moved: the classic rule's last row.
    EXPECT_EQ(b.Choose(Pointers(rows), nullptr, t0 + 1s), 2u);
    // The current website closed: the busiest one at once, however little.
    rows = {Row(80, 0), Row(443, 100)};
    b.Observe(rows, t0 + 2s);
    EXPECT_EQ(b.Choose(Pointers(rows), &rows[1], t0 + 2s), 1u);
    const TcpRow gone = Row(8080, 0);
    EXPECT_EQ(b.Choose(Pointers(rows), &gone, t0 + 2s), 1u);
}

// ---- Real connections ----------------------------------------------------

// Namespace a (ours): 10.199.1.1 and 2001:db8:5:1::1. Namespace b: the
// peers 10.199.2.1, 10.199.2.2, 2001:db8:5:2::1 and 2001:db8:5:2::2, each
// listening on port 8000.
struct BusiestNetns : ::testing::Test {
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT();
        qunsetenv("VANTREL_MIB_BACKEND");
        ns = std::make_unique<NetnsPair>("vtbusy");
        ASSERT_TRUE(ns->ok);
        ASSERT_TRUE(EnableIpv6(*ns));
        const std::string pid = std::to_string(getpid());
        const std::string va = "vtm" + pid + "a", vb = "vtm" + pid + "b";
        ASSERT_TRUE(test::Run("ip -n " + ns->a + " addr add 2001:db8:5:1::1/48 dev " + va + " nodad"));
        for (const char* address : {"2001:db8:5:2::1/48", "2001:db8:5:2::2/48"})
            ASSERT_TRUE(test::Run("ip -n " + ns->b + " addr add " + address + " dev " + vb + " nodad"));
        ASSERT_TRUE(test::Run("ip -n " + ns->b + " addr add 10.199.2.2/16 dev " + vb));
        NetnsScope inB(ns->fdB);
        ASSERT_TRUE(inB.ok());
        for (const char* a : {"10.199.2.1", "10.199.2.2"})
            listeners.push_back(Listen(AF_INET, a, 8000));
        for (const char* a : {"2001:db8:5:2::1", "2001:db8:5:2::2"})
            listeners.push_back(Listen6(a, 8000));
        for (const int l : listeners)
            ASSERT_GE(l, 0);
    }
    void TearDown() override
    {
        for (const auto& [c, s] : connections) {
            close(c);
            close(s);
        }
        for (const int l : listeners)
            if (l >= 0)
                close(l);
        ns.reset();
    }

    // A connection from a to peer `i` (in the order above), both ends kept.
    // Its local port is 41000 + i, so the table's order (local address and
    // port first) is the order of the peers.
    std::pair<int, int> Open(std::size_t i)
    {
        static const char* const peers[] = {"10.199.2.1", "10.199.2.2", "2001:db8:5:2::1", "2001:db8:5:2::2"};
        const bool v6 = i >= 2;
        const int family = v6 ? AF_INET6 : AF_INET;
        int c = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage from{}, to{};
        const socklen_t length = SocketAddress(family, v6 ? "::" : "0.0.0.0", std::uint16_t(41000 + i), &from);
        SocketAddress(family, peers[i], 8000, &to);
        if (c >= 0 && (bind(c, reinterpret_cast<sockaddr*>(&from), length) != 0 ||
                       connect(c, reinterpret_cast<sockaddr*>(&to), length) != 0)) {
            close(c);
            c = -1;
        }
        const int s = c >= 0 ? accept(listeners[i], nullptr, nullptr) : -1;
        if (c >= 0 && s >= 0)
            connections.emplace_back(c, s);
        return {c, s};
    }

    std::unique_ptr<NetnsPair> ns;
    std::vector<int> listeners;
    std::vector<std::pair<int, int>> connections;
    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
};

TEST_F(BusiestNetns, PicksTheStreamAmongIdleConnections)
{
    NetnsScope inA(ns->fdA);
    ASSERT_TRUE(inA.ok());
    std::vector<std::pair<int, int>> c;
    for (std::size_t i = 0; i < 4; ++i) {
        c.push_back(Open(i));
        ASSERT_TRUE(c.back().first >= 0 && c.back().second >= 0);
    }
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    const auto tick = [&] {
        probe.UpdateUserAddress();
        probe.UpdateWebsite();
        return probe.WebsiteAddressText();
    };
    // The classic rule: the last row of the table, the last IPv6 one.
    EXPECT_EQ(tick(), "2001:db8:5:2::2");
    probe.SetWebsiteRule(WebsiteRule::Busiest);
    EXPECT_EQ(tick(), "2001:db8:5:2::2");  // nothing moved yet: it stays
    // An upload to the first IPv4 peer, the first row of the table.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Transfer(c[0].first, c[0].second, 256 * 1024));
        tick();
    }
    EXPECT_EQ(tick(), "10.199.2.1");
    // A download from the first IPv6 peer, far more than that.
    ASSERT_TRUE(Transfer(c[2].second, c[2].first, 8 << 20));
    EXPECT_EQ(tick(), "2001:db8:5:2::1");
    // The kernel measured its round trip: the rtt is that connection's.
    ASSERT_TRUE(probe.WebsiteRtt().has_value());
    EXPECT_LT(*probe.WebsiteRtt(), 1'000'000u);
    // It closes: the busiest remaining one (the IPv4 upload) takes over.
    close(c[2].first);
    close(c[2].second);
    std::erase(connections, c[2]);
    EXPECT_EQ(tick(), "10.199.2.1");
    // On the ignore list: the busiest of the others.
    ASSERT_EQ(ignore.Add(*ParseIp("10.199.2.1")), CIpIgnoreList::Outcome::Changed);
    EXPECT_EQ(tick(), "2001:db8:5:2::2");  // none moved: the last row
}

// Two streams of the same speed, one IPv4 and one IPv6, taking turns: the
// lead changes every tick, the website must not.
TEST_F(BusiestNetns, DoesNotFlickerBetweenTwoSimilarStreams)
{
    NetnsScope inA(ns->fdA);
    ASSERT_TRUE(inA.ok());
    const auto v4 = Open(1), v6 = Open(2);
    ASSERT_TRUE(v4.first >= 0 && v6.first >= 0);
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    probe.SetWebsiteRule(WebsiteRule::Busiest);
    QStringList shown;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; i < 40 && std::chrono::steady_clock::now() < deadline; ++i) {
        const auto& stream = i % 2 ? v4 : v6;
        ASSERT_TRUE(Transfer(stream.first, stream.second, 128 * 1024));
        probe.UpdateUserAddress();
        probe.UpdateWebsite();
        shown << probe.WebsiteAddressText();
        std::this_thread::sleep_for(100ms);  // the window spans several seconds of turns
    }
    int changes = 0;
    for (qsizetype i = 1; i < shown.size(); ++i)
        changes += shown[i] != shown[i - 1];
    // The last row first (the IPv6 stream), then the IPv4 stream, the first
    // to move after the probe's first walk; after that it stays.
    EXPECT_LE(changes, 1) << shown.join(' ').toStdString();
    EXPECT_EQ(shown.back(), "10.199.2.2") << shown.join(' ').toStdString();
}

}  // namespace
