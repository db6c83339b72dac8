// The traffic figures against the uplink's own counters, on a host with a
// container bridge and on one with a VPN-like tunnel (UplinkTopology.h), and
// the user's address where the bridge has the lower interface index.
#include "FakeMib.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "UplinkTopology.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CWsControlQuery.h"
#include "monitor/LinkWatch.h"
#include "monitor/MibProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct Counters {
    quint64 received = 0;
    quint64 sent = 0;
};

// The kernel's counters of one link of the calling thread's namespace, and of
// all but loopback added up (what summing every interface showed).
bool ReadLinks(const char* name, Counters& link, Counters& all)
{
    CWsControlQuery query;
    std::vector<InterfaceCounters> links;
    if (!query.QueryInterfaces(links, nullptr))
        return false;
    bool found = false;
    all = {};
    for (const InterfaceCounters& l : links) {
        if (l.type == kIfTypeSoftwareLoopback)
            continue;
        all.received += l.received;
        all.sent += l.sent;
        if (l.name == name) {
            link = {l.received, l.sent};
            found = true;
        }
    }
    return found;
}

struct CountedNetns : ::testing::Test {
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT();
        qunsetenv("VANTREL_MIB_BACKEND");
        net = std::make_unique<UplinkTopology>();
        ASSERT_TRUE(net->ok) << "could not build the namespaces";
        // Inside a namespace every link is virtual: the fixture marks the
        // uplink as the network card it stands for.
        ASSERT_TRUE(QDir().mkpath(sysfs.filePath(QStringLiteral("class/net/up0/device"))));
        QFile speed(sysfs.filePath(QStringLiteral("class/net/up0/speed")));
        ASSERT_TRUE(speed.open(QIODevice::WriteOnly));
        speed.write("10000\n");
        speed.close();
        qputenv("VANTREL_SYSFS_ROOT", sysfs.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("VANTREL_SYSFS_ROOT");
        net.reset();
    }

    // Downloads `down` bytes from a server in the Internet namespace to a
    // client in namespace `clientNs`, at `server`:`port`, and uploads `up`.
    void Transfer(int clientNs, const char* server, std::uint16_t port, std::size_t down, std::size_t up)
    {
        int listener;
        {
            NetnsScope inI(net->fdI);
            ASSERT_TRUE(inI.ok());
            listener = Listen(AF_INET, server, port);
        }
        ASSERT_GE(listener, 0);
        int client;
        {
            NetnsScope inClient(clientNs);
            ASSERT_TRUE(inClient.ok());
            client = Connect(server, port);
        }
        ASSERT_GE(client, 0);
        const int served = accept(listener, nullptr, nullptr);
        ASSERT_GE(served, 0);
        EXPECT_TRUE(vantrel::test::Transfer(served, client, down));
        EXPECT_TRUE(vantrel::test::Transfer(client, served, up));
        for (int fd : {client, served, listener})
            close(fd);
        // The last acknowledgements on their way, then a quiet link.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    std::unique_ptr<UplinkTopology> net;
    QTemporaryDir sysfs;
    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
};

TEST_F(CountedNetns, AContainersTrafficCountsOnceAndTheUserAddressIsTheUplinks)
{
    NetnsScope inH(net->fdH);
    ASSERT_TRUE(inH.ok());
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());

    // br0 (172.17.0.1) comes first in the host's list of addresses; the route
    // to the Internet leaves through up0.
    probe.UpdateUserAddress();
    EXPECT_EQ(probe.UserAddressText(), "10.201.0.1");

    probe.UpdateTotals();
    EXPECT_EQ(probe.CountedInterfaces(), std::vector<QByteArray>{"up0"});
    EXPECT_EQ(probe.Capacity(), 1'250'000'000u);  // 10 Gbit/s in octets per second
    Counters upBefore, allBefore, upAfter, allAfter;
    ASSERT_TRUE(ReadLinks("up0", upBefore, allBefore));
    const quint64 receivedBefore = probe.ReceivedTotal(), sentBefore = probe.SentTotal();

    Transfer(net->fdC, "10.201.0.2", 9100, 4 << 20, 256 << 10);

    probe.UpdateTotals();
    ASSERT_TRUE(ReadLinks("up0", upAfter, allAfter));
    const quint64 received = probe.ReceivedTotal() - receivedBefore, sent = probe.SentTotal() - sentBefore;
    const quint64 uplinkReceived = upAfter.received - upBefore.received, uplinkSent = upAfter.sent - upBefore.sent;
    EXPECT_GT(uplinkReceived, quint64(4 << 20));
    EXPECT_NEAR(double(received), double(uplinkReceived), double(uplinkReceived) * 0.01);
    EXPECT_NEAR(double(sent), double(uplinkSent), double(uplinkSent) * 0.01);
    // The topology does show the fault: every link added up counts the
    // download three times (uplink, bridge, the container's port).
    EXPECT_GT(double(allAfter.received + allAfter.sent - allBefore.received - allBefore.sent),
              2.5 * double(uplinkReceived + uplinkSent));

    // The uplink made anew (a dock's card plugged in again): a new index, its
    // counters new traffic, the same address by the route.
    const quint64 totalBefore = probe.ReceivedTotal() + probe.SentTotal();
    ASSERT_TRUE(vantrel::test::Run("ip -n " + net->h + " link del up0") &&
                vantrel::test::Run("ip link add up0 netns " + net->h + " type veth peer name isp0 netns " + net->i) &&
                vantrel::test::Run("ip -n " + net->h + " addr add 10.201.0.1/24 dev up0") &&
                vantrel::test::Run("ip -n " + net->h + " link set up0 up") &&
                vantrel::test::Run("ip -n " + net->i + " addr add 10.201.0.2/24 dev isp0") &&
                vantrel::test::Run("ip -n " + net->i + " link set isp0 up") &&
                vantrel::test::Run("ip -n " + net->h + " route add default via 10.201.0.2"));
    probe.UpdateUserAddress();
    EXPECT_EQ(probe.UserAddressText(), "10.201.0.1");
    probe.UpdateTotals();
    EXPECT_EQ(probe.CountedInterfaces(), std::vector<QByteArray>{"up0"});
    EXPECT_LT(probe.ReceivedTotal() + probe.SentTotal() - totalBefore, 10'000u);  // no jump
}

TEST_F(CountedNetns, ATunnelsTrafficCountsOnceOnTheUplink)
{
    TunnelEnd hostEnd(net->fdH, "vpn0", "10.201.0.1", 7000, "10.201.0.2", 7001);
    TunnelEnd farEnd(net->fdI, "vpn1", "10.201.0.2", 7001, "10.201.0.1", 7000);
    ASSERT_TRUE(hostEnd.ok() && farEnd.ok()) << "no tun devices";
    ASSERT_TRUE(vantrel::test::Run("ip -n " + net->h + " addr add 10.8.0.1/30 dev vpn0") &&
                vantrel::test::Run("ip -n " + net->h + " link set vpn0 mtu 1400 up") &&
                vantrel::test::Run("ip -n " + net->i + " addr add 10.8.0.2/30 dev vpn1") &&
                vantrel::test::Run("ip -n " + net->i + " link set vpn1 mtu 1400 up"));

    NetnsScope inH(net->fdH);
    ASSERT_TRUE(inH.ok());
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    probe.UpdateTotals();
    EXPECT_EQ(probe.CountedInterfaces(), std::vector<QByteArray>{"up0"});
    Counters upBefore, allBefore, upAfter, allAfter;
    ASSERT_TRUE(ReadLinks("up0", upBefore, allBefore));
    const quint64 receivedBefore = probe.ReceivedTotal();

    Transfer(net->fdH, "10.8.0.2", 9101, 2 << 20, 64 << 10);

    probe.UpdateTotals();
    ASSERT_TRUE(ReadLinks("up0", upAfter, allAfter));
    const quint64 received = probe.ReceivedTotal() - receivedBefore;
    const quint64 uplinkReceived = upAfter.received - upBefore.received;
    EXPECT_GT(uplinkReceived, quint64(2 << 20));
    EXPECT_NEAR(double(received), double(uplinkReceived), double(uplinkReceived) * 0.01);
    // Added up, the tunnel and the uplink show the download twice.
    EXPECT_GT(double(allAfter.received - allBefore.received), 1.8 * double(uplinkReceived));
}

TEST_F(CountedNetns, DefaultRouteWithoutDevicesAndTheUsersChoiceAndFollowingChanges)
{
    // No device anywhere, as inside a container: the link with the default route.
    QTemporaryDir empty;
    ASSERT_TRUE(QDir().mkpath(empty.filePath(QStringLiteral("class/net"))));
    NetnsScope inH(net->fdH);
    ASSERT_TRUE(inH.ok());
    LinkWatch watch(empty.path());
    ASSERT_TRUE(watch.IsOpen());
    std::vector<InterfaceCounters> out;
    ASSERT_TRUE(watch.Read(out));
    EXPECT_EQ(watch.Counted().basis, CountedLinks::Basis::DefaultRoutes);
    EXPECT_EQ(watch.Counted().names, std::vector<QByteArray>{"up0"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "up0");

    // Nothing changes: the table is not read again, only up0 is asked for.
    for (int k = 0; k < 20; ++k)
        ASSERT_TRUE(watch.Read(out));
    EXPECT_EQ(watch.Rebuilds(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].appeared);

    // A link comes (this kernel has no dummy links: a veth pair, two links):
    // the table is read again once.
    ASSERT_TRUE(vantrel::test::Run("ip -n " + net->h + " link add dum0 type veth peer name dum0p"));
    ASSERT_TRUE(watch.Read(out));
    ASSERT_TRUE(watch.Read(out));
    EXPECT_EQ(watch.Rebuilds(), 2u);

    // The user's names, one of them not there yet; it counts once it comes,
    // as a link that appeared.
    watch.SetChoice(LinkChoice{false, {"br0", "new0"}});
    ASSERT_TRUE(watch.Read(out));
    EXPECT_EQ(watch.Counted().basis, CountedLinks::Basis::Chosen);
    EXPECT_EQ(watch.Counted().names, std::vector<QByteArray>{"br0"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].appeared);  // br0 was there before: its past is not counted
    ASSERT_TRUE(vantrel::test::Run("ip -n " + net->h + " link add new0 type veth peer name new0p"));
    ASSERT_TRUE(watch.Read(out));
    EXPECT_EQ(watch.Counted().names, (std::vector<QByteArray>{"br0", "new0"}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].appeared);

    // The default route moves to another virtual link: so does the count.
    watch.SetChoice(LinkChoice{});
    ASSERT_TRUE(vantrel::test::Run("ip -n " + net->h + " link set dum0p up") &&
                vantrel::test::Run("ip -n " + net->h + " link set dum0 up") &&
                vantrel::test::Run("ip -n " + net->h + " route replace default dev dum0"));
    ASSERT_TRUE(watch.Read(out));
    EXPECT_EQ(watch.Counted().names, std::vector<QByteArray>{"dum0"});
}

}  // namespace
