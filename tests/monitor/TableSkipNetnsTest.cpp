// The reuse of the last walk's rows against the kernel itself, in network
// namespaces made by the test (a: 10.199.1.1, b: 10.199.2.1, joined by a veth
// pair): at every step a probe that may skip the walk shows what one that
// walks every tick shows, and it skips while the namespace is quiet.
#include "FakeMib.h"
#include "Netns.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CWsControlQuery.h"
#include "monitor/IpAddress.h"
#include "monitor/MibProvider.h"
#include "monitor/TcpActivity.h"

#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The kernel back end without its counters: a probe over it walks every tick.
struct KernelWalkingEveryTick final : IMibProvider, IMibQuery {
    IMibQuery& Open() override
    {
        query = std::make_unique<CWsControlQuery>();
        return *this;
    }
    bool IsKernel() const override { return true; }
    std::vector<InterfaceCounters> QueryInterfaces() override { return query->QueryInterfaces(); }
    quint32 QueryLocalAddress() override { return query->QueryLocalAddress(); }
    bool VisitTcpRows(const std::function<void(const TcpRow&)>& visit) override { return query->VisitTcpRows(visit); }
    std::unique_ptr<CWsControlQuery> query;
};

struct Figures {
    QString user;
    QString website;  // "0.0.0.0" for none
    bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* os)
{
    *os << f.user.toStdString() << " / " << f.website.toStdString();
}

Figures Tick(CNetProbe& p)
{
    p.UpdateUserAddress();
    p.UpdateTotals();
    p.UpdateWebsite();
    return {p.UserAddressText(), p.WebsiteAddressText()};
}

// Waits until the namespace's TCP counters hold still for 300 ms (delayed
// acknowledgements go out up to 200 ms late), at most 10 s.
bool WaitForQuiet()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<TcpActivity> last = ReadTcpActivity();
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::optional<TcpActivity> now = ReadTcpActivity();
        if (now != last) {
            last = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stableSince >= std::chrono::milliseconds(300)) {
            return true;
        }
    }
    return false;
}

TEST(TableSkipNetns, FiguresEqualWalkingEveryTick)
{
    VANTREL_REQUIRE_ROOT();
    qunsetenv("VANTREL_MIB_BACKEND");
    NetnsPair ns;
    ASSERT_TRUE(ns.ok) << "could not build the namespaces";
    int listener = -1;
    {
        NetnsScope inB(ns.fdB);
        ASSERT_TRUE(inB.ok());
        listener = Listen(AF_INET, "10.199.2.1", 8080);
    }
    ASSERT_GE(listener, 0);
    NetnsScope inA(ns.fdA);
    ASSERT_TRUE(inA.ok());

    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
    auto resolver = std::make_shared<FakeResolver>();  // no name service traffic
    CNetProbe skipping(ignore, std::make_unique<SystemMibProvider>(), resolver);
    CNetProbe walking(ignore, std::make_unique<KernelWalkingEveryTick>(), resolver);

    // One tick of both; `quiet`: the namespace was quiet since the last tick,
    // so the skipping probe must not walk.
    const auto check = [&](const char* what, const char* website, bool quiet) {
        SCOPED_TRACE(what);
        const quint64 walks = skipping.TableWalks();
        const Figures got = Tick(skipping);
        EXPECT_EQ(got, Tick(walking));
        EXPECT_EQ(got.website, QLatin1String(website));
        if (quiet) {
            EXPECT_EQ(skipping.TableWalks(), walks);
        }
    };
    const std::string veth = "vtm" + std::to_string(getpid()) + "a";

    check("first tick", "0.0.0.0", false);
    ASSERT_TRUE(WaitForQuiet());
    check("settled", "0.0.0.0", false);
    check("nothing happened", "0.0.0.0", true);

    // A connection made and closed between two ticks.
    {
        const int c = Connect("10.199.2.1", 8080);
        ASSERT_GE(c, 0);
        const int s = accept(listener, nullptr, nullptr);
        ASSERT_TRUE(Transfer(c, s, 64 * 1024));
        close(c);
        close(s);
    }
    check("a connection made and closed", "0.0.0.0", false);

    // Loopback traffic only, with the connection still open.
    const int lol = Listen(AF_INET, "127.0.0.1", 9090);
    ASSERT_GE(lol, 0);
    const int loc = Connect("127.0.0.1", 9090);
    const int los = accept(lol, nullptr, nullptr);
    ASSERT_TRUE(Transfer(loc, los, 256 * 1024));
    check("loopback traffic", "0.0.0.0", false);

    // A connection across the link stays open: it is the website at once.
    const int client = Connect("10.199.2.1", 8080);
    ASSERT_GE(client, 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_TRUE(Transfer(client, server, 4096));
    check("a connection opens", "10.199.2.1", false);
    ASSERT_TRUE(WaitForQuiet());
    check("settled", "10.199.2.1", false);
    check("idle with the connection open", "10.199.2.1", true);
    ASSERT_TRUE(Transfer(client, server, 1 << 20));
    ASSERT_TRUE(Transfer(server, client, 1 << 20));
    check("data flows on it", "10.199.2.1", true);

    // A connection that is still opening (nobody answers for 10.199.3.3 on
    // the link) could come up later without moving the connection counters:
    // while it is there, data on the open connection makes every tick walk.
    const int opening = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(opening, 0);
    sockaddr_in nobody{};
    nobody.sin_family = AF_INET;
    nobody.sin_port = htons(80);
    inet_pton(AF_INET, "10.199.3.3", &nobody.sin_addr);
    ASSERT_EQ(connect(opening, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody), -1);
    ASSERT_EQ(errno, EINPROGRESS);
    check("a connection is opening", "10.199.2.1", false);
    {
        ASSERT_TRUE(Transfer(client, server, 64 * 1024));
        const quint64 walks = skipping.TableWalks();
        check("data flows while it opens", "10.199.2.1", false);
        EXPECT_EQ(skipping.TableWalks(), walks + 1);
    }
    close(opening);
    check("it is given up", "10.199.2.1", false);
    ASSERT_TRUE(Transfer(client, server, 64 * 1024));
    check("data flows: a walk that finds nothing opening", "10.199.2.1", false);
    ASSERT_TRUE(Transfer(client, server, 64 * 1024));
    check("data flows again", "10.199.2.1", true);

    ASSERT_TRUE(ignore.AddIgnoredAddress(*ParseAddress("10.199.2.1")));
    check("the website is ignored", "0.0.0.0", true);
    ASSERT_TRUE(ignore.RemoveIgnoredAddress(*ParseAddress("10.199.2.1")));
    check("and no longer", "10.199.2.1", true);

    // A new address on the website's /24 network: the user's address changes
    // without a TCP segment, and the connection no longer qualifies.
    ASSERT_TRUE(vantrel::test::Run("ip -n " + ns.a + " addr del 10.199.1.1/16 dev " + veth));
    ASSERT_TRUE(vantrel::test::Run("ip -n " + ns.a + " addr add 10.199.2.7/16 dev " + veth));
    check("a new address", "0.0.0.0", true);
    EXPECT_EQ(skipping.UserAddressText(), "10.199.2.7");

    for (int fd : {client, server, loc, los, lol, listener})
        close(fd);
}

}  // namespace
