// The kernel back end in network namespaces made by the test: a veth link
// between 10.199.1.1 (ours) and 10.199.2.1 (the peer).
#include "FakeMib.h"
#include "Netns.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CWsControlQuery.h"
#include "monitor/IpAddress.h"
#include "monitor/MibProvider.h"

#include <QTemporaryDir>

#include <algorithm>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct KernelNetns : ::testing::Test {
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT();
        qunsetenv("VANTREL_MIB_BACKEND");
        ns = std::make_unique<NetnsPair>();
        ASSERT_TRUE(ns->ok) << "could not build the namespaces";
        {
            NetnsScope inB(ns->fdB);
            ASSERT_TRUE(inB.ok());
            listener = Listen(AF_INET, "10.199.2.1", 8080);
            listener6 = Listen(AF_INET, "10.199.2.1", 8081);
        }
        ASSERT_GE(listener, 0);
        ASSERT_GE(listener6, 0);
    }
    void TearDown() override
    {
        for (int fd : {client, server, client6, server6, listener, listener6})
            if (fd >= 0)
                close(fd);
        ns.reset();
    }

    std::unique_ptr<NetnsPair> ns;
    int listener = -1, listener6 = -1, client = -1, server = -1, client6 = -1, server6 = -1;
    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
};

TEST_F(KernelNetns, TotalsUserAddressAndWebsite)
{
    NetnsScope inA(ns->fdA);
    ASSERT_TRUE(inA.ok());
    CWsControlQuery query;
    ASSERT_TRUE(query.IsAvailable());
    EXPECT_EQ(FormatAddress(query.QueryLocalAddress()), "10.199.1.1");

    auto resolver = std::make_shared<FakeResolver>();  // no name service traffic
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), resolver);
    probe.UpdateUserAddress();
    probe.UpdateTotals();
    probe.UpdateWebsite();
    EXPECT_EQ(probe.UserAddressText(), "10.199.1.1");
    EXPECT_TRUE(probe.NoWebsite());

    // Loopback traffic is not counted.
    const quint64 sent0 = probe.SentTotal(), received0 = probe.ReceivedTotal();
    {
        const int l = Listen(AF_INET, "127.0.0.1", 9090);
        ASSERT_GE(l, 0);
        const int c = Connect("127.0.0.1", 9090);
        const int s = accept(l, nullptr, nullptr);
        ASSERT_TRUE(Transfer(c, s, 4 << 20));
        close(c);
        close(s);
        close(l);
    }
    probe.UpdateTotals();
    EXPECT_LT(probe.SentTotal() - sent0, 16u * 1024);
    EXPECT_LT(probe.ReceivedTotal() - received0, 16u * 1024);

    // A connection across the link: its bytes are counted both ways.
    client = Connect("10.199.2.1", 8080);
    ASSERT_GE(client, 0);
    server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    const std::size_t up = 3 << 20, down = 1 << 20;
    ASSERT_TRUE(Transfer(client, server, up));
    ASSERT_TRUE(Transfer(server, client, down));
    probe.UpdateTotals();
    EXPECT_GE(probe.SentTotal() - sent0, up);
    EXPECT_GE(probe.ReceivedTotal() - received0, down);
    EXPECT_LT(probe.SentTotal() - sent0, up + up / 10);  // payload plus headers, nothing more

    // The remote end is the website.
    probe.UpdateUserAddress();
    probe.UpdateWebsite();
    EXPECT_FALSE(probe.NoWebsite());
    EXPECT_EQ(probe.WebsiteAddressText(), "10.199.2.1");
    EXPECT_EQ(probe.WebsiteAddress(), *ParseAddress("10.199.2.1"));

    // Its IPv4 peer through a dual-stack socket is an IPv4 row.
    client6 = Connect("10.199.2.1", 8081, /*dualStack=*/true);
    ASSERT_GE(client6, 0);
    server6 = accept(listener6, nullptr, nullptr);
    std::vector<TcpRow> rows;
    QString error;
    ASSERT_TRUE(query.QueryTcpRows(rows, &error)) << error.toStdString();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TcpRow& r) {
        return r.remotePort == 8081 && FormatAddress(r.remoteAddress) == "10.199.2.1" &&
               FormatAddress(r.localAddress) == "10.199.1.1" && r.state == kTcpStateEstablished;
    }));

    // Ignored: the next tick has no website.
    ASSERT_TRUE(ignore.AddIgnoredAddress(*ParseAddress("10.199.2.1")));
    probe.UpdateWebsite();
    EXPECT_TRUE(probe.NoWebsite());
    EXPECT_EQ(probe.WebsiteAddressText(), "0.0.0.0");
    EXPECT_EQ(probe.WebsiteName(), "N/A");
}

TEST_F(KernelNetns, InterfacesAndConnectionRowsOfTheKernel)
{
    NetnsScope inA(ns->fdA);
    ASSERT_TRUE(inA.ok());
    CWsControlQuery query;
    std::vector<InterfaceCounters> ifs;
    QString error;
    ASSERT_TRUE(query.QueryInterfaces(ifs, &error)) << error.toStdString();
    // Some kernels add their tunnel devices to every new namespace.
    std::erase_if(ifs, [](const InterfaceCounters& i) { return IsKernelTunnelDevice(i.name); });
    ASSERT_EQ(ifs.size(), 2u);  // lo and our end of the veth pair
    EXPECT_EQ(ifs[0].name, "lo");
    EXPECT_EQ(ifs[0].type, kIfTypeSoftwareLoopback);
    EXPECT_EQ(ifs[1].type, kIfTypeEthernet);
    EXPECT_TRUE(ifs[1].wide);

    // Only established connections are listed; a listener is not.
    const int l = Listen(AF_INET, "10.199.1.1", 7000);
    client = Connect("10.199.2.1", 8080);
    server = accept(listener, nullptr, nullptr);
    std::vector<TcpRow> rows;
    ASSERT_TRUE(query.QueryTcpRows(rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, kTcpStateEstablished);
    EXPECT_EQ(rows[0].remotePort, 8080u);
    EXPECT_EQ(FormatAddress(rows[0].remoteAddress), "10.199.2.1");
    close(l);
}

// A TCP connection from localAddress:localPort; -1 on failure. It ends with
// a reset when closed, so its port is free again at once (no TIME_WAIT).
int ConnectFrom(const char* localAddress, std::uint16_t localPort, const char* address, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    inet_pton(AF_INET, localAddress, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, address, &remote.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// The kernel lists connections in the order of its hash table; the website
// is the last qualifying row of the MIB-II table, which is sorted by local
// address, local port, remote address and remote port. In a namespace with
// 10.1.1.1 (the user's), 10.2.2.1 and 10.3.3.1 on one interface, two
// connections from 10.1.1.1 to port 80 differ only in their local ports: the
// higher one is later in the table and its peer is the website. (The server
// ends of both have the user's /24 as their remote end and never qualify.)
TEST(KernelTableOrder, TheWebsiteIsTheLastQualifyingRowOfTheTable)
{
    VANTREL_REQUIRE_ROOT();
    qunsetenv("VANTREL_MIB_BACKEND");
    const std::string name = "vtmon" + std::to_string(getpid()) + "ord";
    const std::string ip = "ip -n " + name + " ";
    ASSERT_TRUE(test::Run("ip netns add " + name));
    struct Cleanup {
        std::string name;
        ~Cleanup() { test::Run("ip netns del " + name); }
    } cleanup{name};
    ASSERT_TRUE(test::Run(ip + "link set lo up") && test::Run(ip + "link add v0 type veth peer name v1") &&
                test::Run(ip + "addr add 10.1.1.1/24 dev v0") && test::Run(ip + "addr add 10.2.2.1/24 dev v0") &&
                test::Run(ip + "addr add 10.3.3.1/24 dev v0") && test::Run(ip + "link set v0 up") &&
                test::Run(ip + "link set v1 up"));
    const int nsFd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nsFd, 0);
    NetnsScope inside(nsFd);
    close(nsFd);
    ASSERT_TRUE(inside.ok());

    const int two = Listen(AF_INET, "10.2.2.1", 80);
    const int three = Listen(AF_INET, "10.3.3.1", 80);
    ASSERT_GE(two, 0);
    ASSERT_GE(three, 0);
    QTemporaryDir dir;
    CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    probe.UpdateUserAddress();
    ASSERT_EQ(probe.UserAddressText(), "10.1.1.1");

    const struct {
        std::uint16_t portToThree, portToTwo;
        const char* website;
    } cases[] = {
        {40000, 50000, "10.2.2.1"}, {50000, 40000, "10.3.3.1"},
        // 511 and 512 compare the other way round byte-swapped.
        {511, 512, "10.2.2.1"}, {512, 511, "10.3.3.1"},
        {40001, 40002, "10.2.2.1"}, {40004, 40003, "10.3.3.1"},
        {60001, 60000, "10.3.3.1"}, {60002, 60003, "10.2.2.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.portToThree) + " to 10.3.3.1, " + std::to_string(c.portToTwo) +
                     " to 10.2.2.1");
        // The row that is later in the table is opened first, so the order
        // of creation cannot stand in for the order of the table.
        const bool threeFirst = c.portToThree > c.portToTwo;
        int clients[2], servers[2];
        clients[0] = threeFirst ? ConnectFrom("10.1.1.1", c.portToThree, "10.3.3.1", 80)
                                : ConnectFrom("10.1.1.1", c.portToTwo, "10.2.2.1", 80);
        servers[0] = accept(threeFirst ? three : two, nullptr, nullptr);
        clients[1] = threeFirst ? ConnectFrom("10.1.1.1", c.portToTwo, "10.2.2.1", 80)
                                : ConnectFrom("10.1.1.1", c.portToThree, "10.3.3.1", 80);
        servers[1] = accept(threeFirst ? two : three, nullptr, nullptr);
        ASSERT_GE(clients[0], 0);
        ASSERT_GE(clients[1], 0);
        probe.UpdateWebsite();
        EXPECT_EQ(probe.WebsiteAddressText(), QString::fromLatin1(c.website));
        for (int fd : {clients[0], clients[1], servers[0], servers[1]})
            if (fd >= 0)
                close(fd);
    }
    close(two);
    close(three);
}

// A namespace that has only its loopback interface: no address for the user,
// totals that stay at 0 however much goes over loopback, and connections to
// 127.0.0.1 that are never the website.
TEST(KernelLoopbackOnly, NoAddressNoTotalsNoWebsite)
{
    VANTREL_REQUIRE_ROOT();
    qunsetenv("VANTREL_MIB_BACKEND");
    RemoveStaleNamespaces("vtmon");
    const std::string name = "vtmon" + std::to_string(getpid()) + "lo";
    ASSERT_TRUE(test::Run("ip netns add " + name) && test::Run("ip -n " + name + " link set lo up"));
    struct Cleanup {
        std::string name;
        ~Cleanup() { test::Run("ip netns del " + name); }
    } cleanup{name};
    const int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    NetnsScope inside(fd);
    close(fd);
    ASSERT_TRUE(inside.ok());

    QTemporaryDir dir;
    CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    const int l = Listen(AF_INET, "127.0.0.1", 9090);
    ASSERT_GE(l, 0);
    const int c = Connect("127.0.0.1", 9090);
    const int s = accept(l, nullptr, nullptr);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(Transfer(c, s, 1 << 20));
    probe.UpdateUserAddress();
    probe.UpdateTotals();
    probe.UpdateWebsite();
    close(c);
    close(s);
    close(l);
    EXPECT_EQ(probe.UserAddress(), 0u);
    EXPECT_EQ(probe.UserAddressText(), "NO IP");
    EXPECT_EQ(probe.SentTotal(), 0u);
    EXPECT_EQ(probe.ReceivedTotal(), 0u);
    EXPECT_TRUE(probe.NoWebsite());
}

}  // namespace

namespace {

// Namespace a has 2001:db8:5:1::1, b has 2001:db8:5:2::1 (another /64 on the
// same link) and 2001:db8:5:1::2 (a's own /64), both on-link through a /48.
TEST(KernelIpv6, TheWebsiteRuleOverMixedConnections)
{
    VANTREL_REQUIRE_ROOT();
    qunsetenv("VANTREL_MIB_BACKEND");
    NetnsPair ns("vtmon6");
    ASSERT_TRUE(ns.ok);
    ASSERT_TRUE(EnableIpv6(ns));
    const std::string va = "vtm" + std::to_string(getpid()) + "a", vb = "vtm" + std::to_string(getpid()) + "b";
    ASSERT_TRUE(test::Run("ip -n " + ns.a + " addr add 2001:db8:5:1::1/48 dev " + va + " nodad"));
    ASSERT_TRUE(test::Run("ip -n " + ns.b + " addr add 2001:db8:5:2::1/48 dev " + vb + " nodad"));
    ASSERT_TRUE(test::Run("ip -n " + ns.b + " addr add 2001:db8:5:1::2/48 dev " + vb + " nodad"));

    int l4 = -1, l6 = -1, lOwn = -1, lLoop = -1;
    {
        NetnsScope inB(ns.fdB);
        ASSERT_TRUE(inB.ok());
        l4 = Listen(AF_INET, "10.199.2.1", 8080);
        l6 = Listen6("2001:db8:5:2::1", 8443);
        lOwn = Listen6("2001:db8:5:1::2", 8443);
    }
    NetnsScope inA(ns.fdA);
    ASSERT_TRUE(inA.ok());
    lLoop = Listen6("::1", 9443);
    ASSERT_TRUE(l4 >= 0 && l6 >= 0 && lOwn >= 0 && lLoop >= 0);
    std::vector<int> fds{l4, l6, lOwn, lLoop};
    const auto connect = [&](int listener, int client) {
        fds.push_back(client);
        const int server = client >= 0 ? accept(listener, nullptr, nullptr) : -1;
        fds.push_back(server);
        return client >= 0 && server >= 0;
    };

    QTemporaryDir dir;
    CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    const auto website = [&] {
        probe.UpdateUserAddress();
        probe.UpdateWebsite();
        return probe.WebsiteAddressText();
    };
    ASSERT_TRUE(connect(l4, Connect("10.199.2.1", 8080)));
    EXPECT_EQ(website(), "10.199.2.1");
    EXPECT_EQ(probe.UserAddress6(), ParseIp("2001:db8:5:1::1")->V6Bytes());
    // Loopback and the user's own /64 never qualify: the IPv4 row stays.
    ASSERT_TRUE(connect(lLoop, Connect6("::1", 9443)));
    ASSERT_TRUE(connect(lOwn, Connect6("2001:db8:5:1::2", 8443)));
    EXPECT_EQ(website(), "10.199.2.1");
    // An IPv6 row comes after every IPv4 row: it is the website.
    ASSERT_TRUE(connect(l6, Connect6("2001:db8:5:2::1", 8443)));
    EXPECT_EQ(website(), "2001:db8:5:2::1");
    EXPECT_EQ(probe.WebsiteIp(), *ParseIp("2001:db8:5:2::1"));
    // The kernel measured its round trip on the link: well below a second.
    ASSERT_TRUE(probe.WebsiteRtt().has_value());
    EXPECT_GT(*probe.WebsiteRtt(), 0u);
    EXPECT_LT(*probe.WebsiteRtt(), 1'000'000u);
    // On the ignore list: the IPv4 row is the website again.
    ASSERT_EQ(ignore.Add(*ParseIp("2001:db8:5:2::1")), CIpIgnoreList::Outcome::Changed);
    EXPECT_EQ(website(), "10.199.2.1");
    for (const int fd : fds)
        if (fd >= 0)
            close(fd);
}

}  // namespace
