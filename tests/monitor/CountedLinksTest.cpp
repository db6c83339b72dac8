// Which links make the traffic figures: the rule over given facts, and the
// facts read from a sysfs fixture and /proc/net/pppoe text.
#include "QtPrinters.h"
#include "monitor/CountedLinks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;

namespace {

// These are the kernel's ARPHRD link type numbers: Ethernet 1, PPP 512, raw IP 519, loopback 772,
// and 65534 (ARPHRD_NONE), which tun devices report.
constexpr int kEther = 1, kLoopback = 772, kPpp = 512, kRawIp = 519, kNone = 65534 /* tun */;

// Builds one link's facts. parent stays 0 for a link stacked on nothing. speed is in octets per
// second, with 0 meaning unknown.
LinkFacts Link(quint32 index, const char* name, int type, bool device, bool defaultRoute = false,
               quint32 parent = 0, quint64 speed = 0)
{
    LinkFacts f;
    f.index = index;
    f.name = name;
    f.linkType = type;
    f.device = device;
    f.defaultRoute = defaultRoute;
    f.parentIndex = parent;
    f.speed = speed;
    return f;
}

std::vector<QByteArray> Names(std::initializer_list<const char*> names)
{
    std::vector<QByteArray> out;
    for (const char* n : names)
        out.emplace_back(n);
    return out;
}

TEST(CountedLinks, TheRuleOnTheMachinesPeopleHave)
{
    // The fourth argument marks links backed by a device. docker0, the veth, tun0, ppp0 and the
    // container's own links have none, and the fifth argument gives the default route.
    const LinkFacts lo = Link(1, "lo", kLoopback, false, false);
    const LinkFacts eth = Link(2, "eth0", kEther, true, true, 0, 125'000'000);
    const LinkFacts wlan = Link(3, "wlan0", kEther, true, false, 0, 50'000'000);
    const LinkFacts docker = Link(4, "docker0", kEther, false);
    const LinkFacts veth = Link(5, "veth1a2b", kEther, false);
    const LinkFacts vpn = Link(6, "tun0", kNone, false, true);
    const LinkFacts pppSerial = Link(7, "ppp0", kPpp, false, true);
    const LinkFacts pppOverEth = Link(8, "ppp1", kPpp, false, true, 2);
    const LinkFacts wwan = Link(9, "wwan0", kRawIp, true, true);
    const LinkFacts nsUplink = Link(10, "eth0", kEther, false, true);  // a container's own veth
    const LinkFacts nsOther = Link(11, "eth1", kEther, false, false);

    struct Case {
        const char* what;
        std::vector<LinkFacts> links;
        LinkChoice choice;
        std::vector<QByteArray> pppoe;
        std::vector<QByteArray> counted;
        CountedLinks::Basis basis;
        quint64 capacity;
    };
    // A default LinkChoice leaves the choice of links to the rule.
    const LinkChoice automatic;
    // capacity adds up the counted links' speeds: eth0 125,000,000 plus wlan0 50,000,000 gives
    // 175,000,000. One counted link of unknown speed, such as ppp0 or docker0, makes it 0. Chosen
    // names come out in the links' order, not the user's, and a missing name is dropped.
    const Case cases[] = {
        {"a desktop with a container bridge and a VPN: the devices only", {lo, eth, wlan, docker, veth, vpn},
         automatic, {}, Names({"eth0", "wlan0"}), CountedLinks::Basis::Devices, 175'000'000},
        {"a modem on a serial line counts beside the network card", {lo, eth, pppSerial}, automatic, {},
         Names({"eth0", "ppp0"}), CountedLinks::Basis::Devices, 0 /* ppp0's speed is unknown */},
        {"PPP stacked on a counted link is counted there", {lo, eth, pppOverEth}, automatic, {}, Names({"eth0"}),
         CountedLinks::Basis::Devices, 125'000'000},
        {"a PPPoE session over a counted card is counted there", {lo, eth, pppSerial}, automatic,
         Names({"eth0"}), Names({"eth0"}), CountedLinks::Basis::Devices, 125'000'000},
        {"a PPPoE session over a card that is not counted leaves PPP counted", {lo, eth, pppSerial}, automatic,
         Names({"eth9"}), Names({"eth0", "ppp0"}), CountedLinks::Basis::Devices, 0},
        {"mobile broadband on USB is a device", {lo, wwan, docker}, automatic, {}, Names({"wwan0"}),
         CountedLinks::Basis::Devices, 0},
        {"inside a container: the link with the default route", {lo, nsUplink, nsOther}, automatic, {},
         Names({"eth0"}), CountedLinks::Basis::DefaultRoutes, 0},
        {"a namespace whose VPN holds the default route", {lo, nsOther, vpn}, automatic, {}, Names({"tun0"}),
         CountedLinks::Basis::DefaultRoutes, 0},
        {"no way out at all: every link but loopback", {lo, nsOther, docker}, automatic, {},
         Names({"eth1", "docker0"}), CountedLinks::Basis::AllButLoopback, 0},
        {"loopback alone: nothing", {lo}, automatic, {}, {}, CountedLinks::Basis::AllButLoopback, 0},
        {"the user's names, a missing one counting nothing", {lo, eth, wlan, docker},
         LinkChoice{false, Names({"docker0", "wlan0", "gone0"})}, {}, Names({"wlan0", "docker0"}),
         CountedLinks::Basis::Chosen, 0},
        {"the user's names with known speeds", {lo, eth, wlan}, LinkChoice{false, Names({"wlan0"})}, {},
         Names({"wlan0"}), CountedLinks::Basis::Chosen, 50'000'000},
    };
    // Each case runs the same rule over the facts, the choice and the list of PPPoE cards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CountedLinks got = ChooseCountedLinks(c.links, c.choice, c.pppoe);
        EXPECT_EQ(got.names, c.counted);
        EXPECT_EQ(got.basis, c.basis);
        EXPECT_EQ(got.capacity, c.capacity);
        // indexes holds one entry per counted name, so the two lists stay in step.
        EXPECT_EQ(got.indexes.size(), got.names.size());
    }
}

TEST(CountedLinks, StoredChoiceRoundTrips)
{
    // Mode 0 takes the names from the text: extra spaces are dropped and the repeated eth0 keeps
    // only its first place. NamesText joins the names back with single spaces.
    const LinkChoice c = LinkChoice::FromSettings(0, QStringLiteral("  eth0 wlan0  eth0 enx00e04c680001 "));
    EXPECT_FALSE(c.automatic);
    EXPECT_EQ(c.names, Names({"eth0", "wlan0", "enx00e04c680001"}));
    EXPECT_EQ(c.NamesText(), QStringLiteral("eth0 wlan0 enx00e04c680001"));
    // Mode 1 is automatic and carries no names, even from an empty text.
    EXPECT_TRUE(LinkChoice::FromSettings(1, QString()).automatic);
    EXPECT_EQ(LinkChoice::FromSettings(1, QString()).names, std::vector<QByteArray>{});
}

TEST(CountedLinks, SysfsFactsFromAFixture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString net = dir.filePath(QStringLiteral("class/net"));
    // Writes one attribute file under class/net/<link>/, creating the link's folder first.
    const auto attribute = [&](const char* link, const char* name, const QByteArray& text) {
        QDir().mkpath(net + QLatin1Char('/') + QLatin1String(link));
        QFile f(net + QLatin1Char('/') + QLatin1String(link) + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Only eth0 gets a device subfolder. veth0 has a speed file but no device folder, and
    // HasDevice answers false for it.
    QDir().mkpath(net + QStringLiteral("/eth0/device"));
    attribute("eth0", "speed", "1000\n");
    attribute("veth0", "speed", "10000\n");  // veth says 10 Gbit/s, and is still no device
    attribute("ppp0", "speed", "-1\n");      // the kernel's "unknown"
    attribute("bad0", "speed", "fast\n");
    attribute("huge0", "speed", "99999999999\n");
    // Five thousand digit characters, far longer than any speed line.
    attribute("long0", "speed", QByteArray(5000, '1'));
    QDir().mkpath(net + QStringLiteral("/fifo0"));
    ASSERT_EQ(mkfifo(qPrintable(net + QStringLiteral("/fifo0/speed")), 0600), 0);

    const SysfsLinks sysfs(dir.path());
    EXPECT_TRUE(sysfs.HasDevice("eth0"));
    EXPECT_FALSE(sysfs.HasDevice("veth0"));
    EXPECT_FALSE(sysfs.HasDevice("absent0"));
    // A name containing slashes or .. is refused, not followed as a path.
    EXPECT_FALSE(sysfs.HasDevice("../../../class/net/eth0"));  // never a path out of class/net
    EXPECT_FALSE(sysfs.HasDevice(".."));
    // sysfs gives Mbit/s: 1000 × 1,000,000 / 8 = 125,000,000 octets per second. veth0's 10000
    // gives 1,250,000,000.
    EXPECT_EQ(sysfs.Speed("eth0"), 125'000'000u);  // 1000 Mbit/s in octets per second
    EXPECT_EQ(sysfs.Speed("veth0"), 1'250'000'000u);
    // Each of these reads as unknown (0): the kernel's -1, text, 99999999999, a 5000-digit line, a
    // FIFO with no writer, and a missing file.
    for (const char* unknown : {"ppp0", "bad0", "huge0", "long0", "fifo0", "absent0"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(sysfs.Speed(unknown), 0u);  // a named pipe must not block either
    }
}

TEST(CountedLinks, PppoeSessions)
{
    // After the header, each line holds Id, Address and Device separated by any number of spaces.
    // The device is the third field, and a repeated card (eth0) is listed once, in first-seen
    // order.
    EXPECT_EQ(ParsePppoeSessions("Id       Address              Device\n"
                                 "00000A91 00:11:22:33:44:55 eth0\n"
                                 "00000A92 00:11:22:33:44:56   eth0\n"
                                 "00000B01 00:11:22:33:44:57 enp3s0\n"),
              Names({"eth0", "enp3s0"}));
    EXPECT_EQ(ParsePppoeSessions("Id       Address              Device\n"), std::vector<QByteArray>{});
    EXPECT_EQ(ParsePppoeSessions(""), std::vector<QByteArray>{});
    // A data line cut short before its device field gives no session, and a blank line adds none.
    EXPECT_EQ(ParsePppoeSessions("Id Address Device\n00000A91 00:11\n\n"), std::vector<QByteArray>{});  // cut short
    QTemporaryDir dir;
    // A folder without the PPPoE file gives an empty list, as on a kernel without PPPoE.
    EXPECT_EQ(ReadPppoeSessions(dir.path()), std::vector<QByteArray>{});  // no PPPoE in the kernel
}

}  // namespace
