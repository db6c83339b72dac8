// Website detection, the user's address and the statistics thread's messages,
// over a fake back end.
#include "FakeMib.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CStatThread.h"
#include "monitor/IpAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <semaphore>

using namespace vantrel;
using namespace vantrel::test;

namespace {

quint32 A(const char* text)
{
    return *ParseAddress(QString::fromLatin1(text));
}

TcpRow Row(const char* local, const char* remote, quint32 state = kTcpStateEstablished)
{
    return TcpRow{state, A(local), 40000, A(remote), 80};
}

Ip6Bytes A6(const char* text)
{
    const std::optional<IpAddr> a = ParseIp(QString::fromLatin1(text));
    EXPECT_TRUE(a && a->IsV6()) << text;
    return a ? a->V6Bytes() : Ip6Bytes{};
}

TcpRow Row6(const char* local, const char* remote, quint32 state = kTcpStateEstablished)
{
    TcpRow r{state, 0, 40000, 0, 443};
    r.v6 = true;
    r.localAddress6 = A6(local);
    r.remoteAddress6 = A6(remote);
    return r;
}

struct ProbeFixture : ::testing::Test {
    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
    FakeMib mib;
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();

    std::unique_ptr<CNetProbe> MakeProbe()
    {
        return std::make_unique<CNetProbe>(ignore, std::make_unique<FakeMibRef>(mib), resolver);
    }
};

struct WebsiteCase {
    const char* what;
    std::vector<TcpRow> rows;
    std::vector<const char*> ignored;
    const char* website;  // "0.0.0.0": none
};

// The rule of the last qualifying row, for both forms of the probe. The
// SNMP form's user address comes from the host name (192.168.1.5 too), and
// its rows are IPv4 only. Every case runs with an address on the ignore list
// that none of its rows has, so the list is never empty.
const std::vector<WebsiteCase> kIpv4Cases = {
    {"no connections", {}, {}, "0.0.0.0"},
    {"one connection", {Row("192.168.1.5", "93.184.216.34")}, {}, "93.184.216.34"},
    {"the last qualifying row wins",
     {Row("192.168.1.5", "93.184.216.34"), Row("192.168.1.5", "151.101.1.69")}, {}, "151.101.1.69"},
    {"a later row that does not qualify does not replace",
     {Row("192.168.1.5", "93.184.216.34"), Row("192.168.1.5", "192.168.1.20")}, {}, "93.184.216.34"},
    {"same /24 as the user", {Row("192.168.1.5", "192.168.1.1")}, {}, "0.0.0.0"},
    {"a neighbouring /24 qualifies", {Row("192.168.1.5", "192.168.2.1")}, {}, "192.168.2.1"},
    {"loopback", {Row("127.0.0.1", "127.0.0.1")}, {}, "0.0.0.0"},
    {"the built-in address", {Row("192.168.1.5", "255.255.255.255")}, {}, "0.0.0.0"},
    {"not established", {Row("192.168.1.5", "93.184.216.34", 11)}, {}, "0.0.0.0"},
    {"ignored", {Row("192.168.1.5", "93.184.216.34")}, {"93.184.216.34"}, "0.0.0.0"},
    {"ignored last row leaves the earlier one",
     {Row("192.168.1.5", "151.101.1.69"), Row("192.168.1.5", "93.184.216.34")}, {"93.184.216.34"},
     "151.101.1.69"},
    {"the list is matched against the remote end, not the local one",
     {Row("192.168.1.5", "151.101.1.69")}, {"192.168.1.5"}, "151.101.1.69"},
};

// The kernel form's IPv6 rows follow the IPv4 ones (the back end sorts them
// so); the user's IPv6 address is 2001:db8:1:2::5.
const std::vector<WebsiteCase> kIpv6Cases = {
    {"an IPv6 row after the IPv4 ones is the website",
     {Row("192.168.1.5", "93.184.216.34"), Row6("2001:db8:1:2::5", "2a00:1450:4001::200e")}, {},
     "2a00:1450:4001::200e"},
    {"only IPv6", {Row6("2001:db8:1:2::5", "2606:4700::6810:84e5")}, {}, "2606:4700::6810:84e5"},
    {"the last qualifying IPv6 row wins",
     {Row6("2001:db8:1:2::5", "2606:4700::1"), Row6("2001:db8:1:2::5", "2a00:1450::1")}, {}, "2a00:1450::1"},
    {"loopback ::1", {Row("192.168.1.5", "93.184.216.34"), Row6("::1", "::1")}, {}, "93.184.216.34"},
    {"link-local fe80::/10",
     {Row("192.168.1.5", "93.184.216.34"), Row6("fe80::5", "fe80::1"), Row6("fe80::5", "febf:ffff::1")}, {},
     "93.184.216.34"},
    {"just above link-local qualifies", {Row6("2001:db8:1:2::5", "fec0::1")}, {}, "fec0::1"},
    {"unique-local fc00::/7",
     {Row("192.168.1.5", "93.184.216.34"), Row6("fd12::5", "fd12::1"), Row6("fc00::5", "fc00::1")}, {},
     "93.184.216.34"},
    {"multicast ff00::/8", {Row("192.168.1.5", "93.184.216.34"), Row6("2001:db8:1:2::5", "ff0e::1")}, {},
     "93.184.216.34"},
    {"the user's own /64",
     {Row("192.168.1.5", "93.184.216.34"), Row6("2001:db8:1:2::5", "2001:db8:1:2:aaaa:bbbb:cccc:dddd")}, {},
     "93.184.216.34"},
    {"the neighbouring /64 qualifies", {Row6("2001:db8:1:2::5", "2001:db8:1:3::1")}, {}, "2001:db8:1:3::1"},
    {"ignored IPv6 address",
     {Row("192.168.1.5", "93.184.216.34"), Row6("2001:db8:1:2::5", "2a00:1450::1")}, {"2a00:1450::1"},
     "93.184.216.34"},
    {"an ignored IPv4 address does not hide IPv6", {Row6("2001:db8:1:2::5", "2a00:1450::1")}, {"93.184.216.34"},
     "2a00:1450::1"},
    {"not established", {Row6("2001:db8:1:2::5", "2a00:1450::1", 11)}, {}, "0.0.0.0"},
};

void RunWebsiteCases(ProbeFixture& f, const std::vector<WebsiteCase>& cases, bool kernel)
{
    for (const WebsiteCase& c : cases) {
        SCOPED_TRACE(std::string(kernel ? "kernel: " : "SNMP: ") + c.what);
        QFile::remove(f.ignore.Path());
        QFile::remove(f.ignore.Path6());
        f.ignore.Load();
        ASSERT_TRUE(f.ignore.AddIgnoredAddress(A("203.0.113.77")));  // on no row
        for (const char* a : c.ignored)
            ASSERT_EQ(f.ignore.Add(*ParseIp(QString::fromLatin1(a))), CIpIgnoreList::Outcome::Changed);
        f.mib.kernel = kernel;
        f.mib.localAddress = A("192.168.1.5");
        f.mib.localAddress6 = A6("2001:db8:1:2::5");
        f.resolver->hostAddress = A("192.168.1.5");
        f.mib.rows = c.rows;
        auto probe = f.MakeProbe();
        probe->UpdateUserAddress();
        probe->UpdateWebsite();
        EXPECT_EQ(probe->UserAddressText(), "192.168.1.5");
        EXPECT_EQ(probe->WebsiteAddressText(), c.website);
        const bool none = QString::fromLatin1(c.website) == "0.0.0.0";
        EXPECT_EQ(probe->NoWebsite(), none);
        EXPECT_EQ(probe->WebsiteIp(), none ? IpAddr() : *ParseIp(QString::fromLatin1(c.website)));
        EXPECT_EQ(probe->WebsiteName(), "N/A");
    }
}

TEST_F(ProbeFixture, KernelFormChoosesTheWebsiteFromTheConnectionTable)
{
    RunWebsiteCases(*this, kIpv4Cases, true);
    RunWebsiteCases(*this, kIpv6Cases, true);
}

TEST_F(ProbeFixture, SnmpFormChoosesTheWebsiteByTheSameRule)
{
    RunWebsiteCases(*this, kIpv4Cases, false);
}

TEST_F(ProbeFixture, UserAddressShowsIpv6OnlyWithoutIpv4AndRttComesWithTheWebsite)
{
    auto probe = MakeProbe();
    mib.localAddress = A("192.168.1.5");
    mib.localAddress6 = A6("2001:db8:1:2::5");
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "192.168.1.5");
    mib.localAddress = 0;
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "2001:db8:1:2::5");
    mib.localAddress6.reset();
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "NO IP");

    // The round-trip time is that of the chosen row's connection.
    TcpRow first = Row("192.168.1.5", "93.184.216.34");
    first.haveInfo = true;
    first.rtt = 90'000;
    TcpRow website = Row6("2001:db8:1:2::5", "2a00:1450::1");
    website.haveInfo = true;
    website.rtt = 12'345;
    mib.rows = {first, website};
    probe->UpdateWebsite();
    EXPECT_EQ(probe->WebsiteRtt(), std::optional<quint32>(12'345));
    mib.rows = {Row("192.168.1.5", "93.184.216.34")};  // no tcp_info: unknown
    probe->UpdateWebsite();
    EXPECT_EQ(probe->WebsiteRtt(), std::nullopt);
}

TEST_F(ProbeFixture, KernelFormUserAddress)
{
    auto probe = MakeProbe();
    mib.localAddress = 0;
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "NO IP");
    EXPECT_EQ(probe->UserAddress(), 0u);
    mib.localAddress = A("10.1.2.3");
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "10.1.2.3");
    EXPECT_EQ(probe->UserAddress(), 0x0302010Au);
}

TEST_F(ProbeFixture, UnreadableTableKeepsThePreviousWebsite)
{
    auto probe = MakeProbe();
    mib.localAddress = A("192.168.1.5");
    mib.rows = {Row("192.168.1.5", "93.184.216.34")};
    probe->UpdateUserAddress();
    probe->UpdateWebsite();
    mib.tableReadable = false;
    probe->UpdateWebsite();
    EXPECT_FALSE(probe->NoWebsite());
    EXPECT_EQ(probe->WebsiteAddressText(), "93.184.216.34");
}

TEST(TcpTableOrder, RowsCompareAsTheMibIndexDoes)
{
    // Each pair is in table order: local address, local port, remote
    // address, remote port, each an unsigned number, most significant byte
    // first (a little-endian compare of our address form, or of the ports'
    // network bytes, gets the marked ones wrong).
    const struct {
        TcpRow first, second;
    } pairs[] = {
        {{5, A("9.255.255.255"), 80, A("1.1.1.1"), 80}, {5, A("10.0.0.1"), 80, A("1.1.1.1"), 80}},  // bytes
        {{5, A("10.0.0.2"), 80, A("1.1.1.1"), 80}, {5, A("10.0.1.1"), 80, A("1.1.1.1"), 80}},        // bytes
        {{5, A("10.1.1.1"), 65535, A("1.1.1.1"), 80}, {5, A("10.1.1.2"), 1, A("1.1.1.1"), 80}},
        {{5, A("10.1.1.1"), 511, A("9.9.9.9"), 80}, {5, A("10.1.1.1"), 512, A("1.1.1.1"), 80}},  // ports
        {{5, A("10.1.1.1"), 512, A("10.3.3.1"), 80}, {5, A("10.1.1.1"), 512, A("200.0.0.1"), 1}},
        {{5, A("10.1.1.1"), 512, A("10.3.3.1"), 255}, {5, A("10.1.1.1"), 512, A("10.3.3.1"), 256}},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(FormatAddress(p.first.localAddress).toStdString() + ":" + std::to_string(p.first.localPort));
        EXPECT_TRUE(TcpRowTableLess(p.first, p.second));
        EXPECT_FALSE(TcpRowTableLess(p.second, p.first));
        EXPECT_FALSE(TcpRowTableLess(p.first, p.first));
    }
}

TEST_F(ProbeFixture, WithoutTheKernelTheUserAddressComesFromTheHostName)
{
    mib.kernel = false;
    auto probe = MakeProbe();
    resolver->hostAddress = A("10.9.8.7");
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "10.9.8.7");
    // A loopback answer (Debian maps the host name to 127.0.1.1) is none.
    for (const char* loopback : {"127.0.1.1", "127.0.0.1", "127.255.255.254"}) {
        resolver->hostAddress = A(loopback);
        probe->UpdateUserAddress();
        EXPECT_EQ(probe->UserAddressText(), "NO IP") << loopback;
        EXPECT_EQ(probe->UserAddress(), 0u) << loopback;
    }
    for (const char* real : {"126.255.255.255", "128.0.0.1", "10.127.0.1", "1.2.3.127"}) {
        resolver->hostAddress = A(real);
        probe->UpdateUserAddress();
        EXPECT_EQ(probe->UserAddressText(), real);
    }
    resolver->hostAddress.reset();
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "NO IP");
    EXPECT_EQ(probe->UserAddress(), 0u);
    // No host name: "NO IP", and the address stays as it was.
    resolver->hostAddress = A("10.9.8.7");
    probe->UpdateUserAddress();
    resolver->host.reset();
    probe->UpdateUserAddress();
    EXPECT_EQ(probe->UserAddressText(), "NO IP");
    EXPECT_EQ(probe->UserAddress(), A("10.9.8.7"));
}

TEST_F(ProbeFixture, SnmpFormRefinesTheUserAddressFromLocalEnds)
{
    mib.kernel = false;
    resolver->hostAddress = A("127.0.1.1");  // what many machines' host name resolves to
    auto probe = MakeProbe();
    // The row's local end becomes the user's address; the remote end on that
    // address's /24 then no longer qualifies, the other one does.
    mib.rows = {Row("192.168.1.5", "93.184.216.34"), Row("192.168.1.5", "192.168.1.1")};
    probe->UpdateUserAddress();
    probe->UpdateWebsite();
    EXPECT_EQ(probe->UserAddress(), A("192.168.1.5"));
    EXPECT_EQ(probe->WebsiteAddressText(), "93.184.216.34");
    // A local end with a zero octet is no address for the user, nor is a
    // loopback one; the host name's loopback answer counts as none.
    mib.rows = {Row("10.0.5.1", "93.184.216.34"), Row("127.0.0.1", "127.0.0.1")};
    probe->UpdateUserAddress();
    probe->UpdateWebsite();
    EXPECT_EQ(probe->UserAddress(), 0u);
    EXPECT_EQ(probe->UserAddressText(), "NO IP");
    EXPECT_EQ(probe->WebsiteAddressText(), "93.184.216.34");
    // Nor is the previous tick's website (a row seen from the other side).
    mib.rows = {Row("93.184.216.34", "10.1.1.1")};
    probe->UpdateUserAddress();
    probe->UpdateWebsite();
    EXPECT_EQ(probe->UserAddress(), 0u);
    EXPECT_EQ(probe->WebsiteAddressText(), "10.1.1.1");
}

TEST_F(ProbeFixture, WebsiteNameIsResolvedOffTheTick)
{
    std::binary_semaphore release(0);
    std::atomic<int> lookups{0};
    std::atomic<int> answered{0};
    resolver->reverse = [&](quint32 a) -> std::optional<QString> {
        ++lookups;
        release.acquire();  // a slow name service
        ++answered;
        return a == A("93.184.216.34") ? std::optional<QString>(QStringLiteral("example.net")) : std::nullopt;
    };
    auto probe = MakeProbe();
    mib.localAddress = A("192.168.1.5");
    mib.rows = {Row("192.168.1.5", "93.184.216.34")};
    probe->UpdateUserAddress();
    probe->UpdateWebsite();
    EXPECT_EQ(probe->WebsiteName(), "N/A");  // the tick did not wait
    probe->UpdateWebsite();
    EXPECT_EQ(probe->WebsiteName(), "N/A");
    release.release();
    // The bounds (20 s) only guard against a hang.
    for (int i = 0; i < 2000 && probe->WebsiteName() == "N/A"; ++i) {
        QThread::msleep(10);
        probe->UpdateWebsite();
    }
    EXPECT_EQ(probe->WebsiteName(), "example.net");
    EXPECT_EQ(lookups.load(), 1);  // asked once, then answered from the cache
    // No name for an address: "N/A", and the failure is cached too: once the
    // name service has answered, further ticks ask it nothing more.
    mib.rows = {Row("192.168.1.5", "151.101.1.69")};
    release.release();
    for (int i = 0; i < 2000 && answered.load() < 2; ++i) {
        probe->UpdateWebsite();
        QThread::msleep(10);
    }
    ASSERT_EQ(answered.load(), 2) << "the failing lookup never came";
    for (int i = 0; i < 50; ++i) {
        probe->UpdateWebsite();
        QThread::msleep(5);
    }
    EXPECT_EQ(probe->WebsiteName(), "N/A");
    EXPECT_EQ(lookups.load(), 2);
}

TEST(NameCache, AnswersExpireSuccessesLaterThanFailures)
{
    auto resolver = std::make_shared<FakeResolver>();
    std::atomic<int> lookups{0};
    // Addresses from kMarker on are markers: the cache's one lookup thread
    // answers in order, so once it asks about a marker, every answer queued
    // before it is stored.
    constexpr quint32 kMarker = 1000;
    std::atomic<quint32> markersAsked{0};
    resolver->reverse = [&](quint32 a) -> std::optional<QString> {
        if (a >= kMarker) {
            markersAsked = a - kMarker + 1;
            return std::nullopt;
        }
        ++lookups;
        return a == 1 ? std::optional<QString>(QStringLiteral("one")) : std::nullopt;
    };
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::mutex clockLock;
    CNameCache cache(resolver, [&] {
        std::lock_guard g(clockLock);
        return now;
    });
    quint32 markers = 0;
    auto settle = [&](quint32 a, int expected) {
        cache.Lookup(a);
        cache.Lookup(kMarker + markers++);
        // The bound (20 s) only guards against a hang.
        for (int i = 0; i < 4000 && markersAsked.load() < markers; ++i)
            QThread::msleep(5);
        EXPECT_EQ(markersAsked.load(), markers) << "the lookup thread stopped";
        EXPECT_EQ(lookups.load(), expected);
        return cache.Lookup(a);
    };
    EXPECT_EQ(settle(1, 1), QStringLiteral("one"));
    EXPECT_EQ(settle(2, 2), std::nullopt);
    {
        std::lock_guard g(clockLock);
        now += CNameCache::kFailureLifetime + std::chrono::seconds(1);
    }
    EXPECT_EQ(cache.Lookup(1), QStringLiteral("one"));  // still fresh
    EXPECT_EQ(settle(2, 3), std::nullopt);                // asked again
    EXPECT_EQ(lookups.load(), 3);
    {
        std::lock_guard g(clockLock);
        now += CNameCache::kSuccessLifetime;
    }
    EXPECT_EQ(settle(1, 4), QStringLiteral("one"));  // stale name shown while refreshed
    EXPECT_EQ(lookups.load(), 4);
}

// Records the calls of each tick.
class RecordingTarget : public QObject, public IStatTarget {
public:
    QStringList calls;
    QList<QThread*> threads;
    QObject* TargetObject() override { return this; }
    void SetTotals(quint64 s, quint64 r) override { Add(QStringLiteral("totals %1 %2").arg(s).arg(r)); }
    void SetUserIP(const QString& t) override { Add("user " + t); }
    void SetWebsiteIP(quint32 a, const QString& t) override { Add(QStringLiteral("ip %1 ").arg(a, 0, 16) + t); }
    void SetWebsiteName(const QString& n) override { Add("name " + n); }
    void DimWebsite() override { Add(QStringLiteral("dim")); }

private:
    void Add(const QString& c)
    {
        calls << c;
        threads << QThread::currentThread();
    }
};

bool RunUntil(const std::function<bool()>& done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

struct StatThreadTest : ProbeFixture {};

TEST_F(StatThreadTest, TicksDeliverTheirCallsInOrderOnTheTargetThread)
{
    mib.localAddress = A("192.168.1.5");
    mib.interfaces = {{1, "lo", kIfTypeSoftwareLoopback, 5000, 5000, true},
                      {2, "eth0", kIfTypeEthernet, 300, 100, true}};
    CStatThread stats(MakeProbe());
    ASSERT_TRUE(stats.Start());
    // No target yet: the timer runs, nothing is measured or sent.
    QThread::msleep(600);
    EXPECT_EQ(mib.opens.load(), 0);

    RecordingTarget target;
    stats.SetTarget(&target);
    ASSERT_TRUE(RunUntil([&] { return target.calls.size() >= 3; }));
    EXPECT_EQ(target.calls.mid(0, 3), QStringList({"totals 100 300", "user 192.168.1.5", "dim"}));

    {
        std::lock_guard g(mib.lock);
        mib.rows = {Row("192.168.1.5", "93.184.216.34")};
        mib.interfaces[1].sent = 150;
    }
    ASSERT_TRUE(RunUntil([&] { return target.calls.contains("name N/A"); }));
    const qsizetype end = target.calls.indexOf("name N/A");
    ASSERT_GE(end, 3);
    EXPECT_EQ(target.calls.mid(end - 3, 4),
              QStringList({"totals 150 300", "user 192.168.1.5", "ip 22d8b85d 93.184.216.34", "name N/A"}));
    for (QThread* t : target.threads)
        EXPECT_EQ(t, QThread::currentThread());

    auto done = std::make_shared<StopEvent>();
    stats.PostStop(done);
    EXPECT_TRUE(StopEvent::WaitAll({done}, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_TRUE(stats.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

TEST_F(StatThreadTest, TargetHandedOverBeforeTheThreadRunsIsKept)
{
    CStatThread stats(MakeProbe());
    RecordingTarget target;
    stats.SetTarget(&target);
    ASSERT_TRUE(stats.Start());
    EXPECT_TRUE(RunUntil([&] { return target.calls.size() >= 3; }));
    EXPECT_TRUE(stats.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

// A target whose window can go away while the target itself is still
// readable, so calls made after the window's end would show up.
struct WindowedTarget : RecordingTarget {
    QObject* window = nullptr;
    QObject* TargetObject() override { return window; }
};

TEST_F(StatThreadTest, NothingReachesATargetThatIsGone)
{
    CStatThread stats(MakeProbe());
    WindowedTarget target;
    auto window = std::make_unique<QObject>();
    target.window = window.get();
    stats.SetTarget(&target);
    ASSERT_TRUE(stats.Start());
    ASSERT_TRUE(RunUntil([&] { return target.calls.size() >= 3; }));
    window.reset();  // a tick may be waiting on its delivery right now
    const qsizetype delivered = target.calls.size();
    const int opens = mib.opens.load();
    // The thread keeps ticking (and its deliveries get served) without anyone to tell.
    EXPECT_TRUE(RunUntil([&] { return mib.opens.load() >= opens + 6; }));
    EXPECT_EQ(target.calls.size(), delivered) << target.calls.mid(delivered).join(", ").toStdString();
    EXPECT_TRUE(stats.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

}  // namespace
