// The website's round-trip time: which of the kernel's two estimates fits
// the way the connection moves data, over crafted counts and through the
// probe, then during a real download over a bloated path (client, router and
// server namespaces made by the test), against what ping measures on it.
#include "FakeMib.h"
#include "Netns.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/IpAddress.h"
#include "monitor/MibProvider.h"
#include "monitor/WebsiteRoundTrip.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

quint32 A(const char* text)
{
    return *ParseAddress(QString::fromLatin1(text));
}

struct Counts {
    quint64 acked = 0, received = 0;  // octets
};

TcpRow Connection(Counts counts, quint32 rtt, quint32 rcvRtt, quint32 localPort = 40000)
{
    TcpRow row{kTcpStateEstablished, A("192.168.1.5"), localPort, A("93.184.216.34"), 443};
    row.haveInfo = true;
    row.bytesAcked = counts.acked;
    row.bytesReceived = counts.received;
    row.rtt = rtt;
    row.rcvRtt = rcvRtt;
    return row;
}

// Figures in microseconds: the sender's estimate of a handshake on an idle
// path (60) against estimates taken under load.
TEST(WebsiteRoundTrip, TheEstimateOfTheWayDataMoves)
{
    constexpr quint32 kHandshake = 60, kUpload = 190'000, kDownload = 195'000;
    const std::optional<quint32> unknown;
    const struct {
        const char* what;
        TcpRow now;
        std::optional<TcpRow> before;
        std::optional<quint32> shown;
    } cases[] = {
        {"a download, first look: the receiver's", Connection({19, 8'000'000}, kHandshake, kDownload), {}, kDownload},
        {"a download the receiver has not measured yet: unknown, not the handshake's",
         Connection({19, 30'000}, kHandshake, 0), {}, unknown},
        {"an upload: the sender's", Connection({8'000'000, 0}, kUpload, 0), {}, kUpload},
        {"an upload the sender has not measured (handshake retransmitted): unknown",
         Connection({8'000'000, 0}, 0, kDownload), {}, unknown},
        // The way it moved since the last look outweighs its past.
        {"downloaded, now uploads: the sender's", Connection({2'500'000, 50'000'000}, kUpload, kDownload),
         Connection({2'000'000, 50'000'000}, kUpload, kDownload), kUpload},
        {"uploaded, now downloads: the receiver's", Connection({50'000'000, 3'000'000}, kUpload, kDownload),
         Connection({50'000'000, 1'000'000}, kUpload, kDownload), kDownload},
        {"a request between two pieces of a download: still the receiver's",
         Connection({1'019, 9'000'000}, kHandshake, kDownload), Connection({19, 8'000'000}, kHandshake, kDownload),
         kDownload},
        {"nothing moved since: its life tells", Connection({19, 8'000'000}, kHandshake, kDownload),
         Connection({19, 8'000'000}, kHandshake, kDownload), kDownload},
        {"the last look was another connection: its life tells", Connection({50'000'000, 3'000'000}, kUpload, kDownload),
         Connection({50'000'000, 1'000'000}, kUpload, kDownload, 40001), kUpload},
        {"fewer octets than at the last look (the ports reused): its life tells",
         Connection({19, 4'000'000}, kHandshake, kDownload), Connection({8'000'000, 0}, kUpload, 0), kDownload},
        // Neither way clearly: the sender's, else the receiver's.
        {"only the handshake: its measurement of the idle path", Connection({1, 0}, kHandshake, 0), {}, kHandshake},
        {"nothing at all", Connection({0, 0}, kHandshake, 0), {}, kHandshake},
        {"both ways alike", Connection({1'000'000, 1'500'000}, 5'000, 7'000), {}, 5'000u},
        {"both ways alike, the sender unmeasured", Connection({1'000'000, 1'500'000}, 0, 7'000), {}, 7'000u},
        {"exactly twice as much received is not clear", Connection({1'000, 2'000}, 5'000, 7'000), {}, 5'000u},
        {"a little more than twice is", Connection({1'000, 2'001}, 5'000, 7'000), {}, 7'000u},
        {"nothing measured either way", Connection({0, 0}, 0, 0), {}, unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WebsiteRoundTrip(c.now, c.before ? &*c.before : nullptr), c.shown);
    }
    // A kernel without the byte counts (before Linux 4.1) cannot tell the way:
    // the sender's, as for a connection that moved alike both ways.
    TcpRow old = Connection({}, kHandshake, kDownload);
    old.haveInfo = false;
    EXPECT_EQ(WebsiteRoundTrip(old, nullptr), kHandshake);
}

// The probe keeps its last look at the website's connection: a connection
// that downloaded and now uploads shows the sender's estimate, which its
// life's counts alone would not choose.
TEST(WebsiteRoundTrip, TheProbeComparesWithItsLastLook)
{
    QTemporaryDir dir;
    CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
    FakeMib mib;
    mib.localAddress = A("192.168.1.5");
    CNetProbe probe(ignore, std::make_unique<FakeMibRef>(mib), std::make_shared<FakeResolver>());
    probe.UpdateUserAddress();
    const auto tick = [&](Counts counts) {
        mib.rows = {Connection(counts, 90'000, 180'000)};
        probe.UpdateWebsite();
        EXPECT_EQ(probe.WebsiteAddressText(), "93.184.216.34");
        return probe.WebsiteRtt();
    };
    EXPECT_EQ(tick({1'000'000, 50'000'000}), 180'000u);  // first look: its life, a download
    EXPECT_EQ(tick({1'500'000, 50'000'000}), 90'000u);   // since then it sent
    EXPECT_EQ(tick({1'500'000, 50'000'000}), 180'000u);  // nothing moved: its life again
    // Gone: no website, and the look goes with it. The same addresses and
    // ports again, a new connection that uploads: its own life tells.
    mib.rows.clear();
    probe.UpdateWebsite();
    EXPECT_TRUE(probe.NoWebsite());
    EXPECT_EQ(probe.WebsiteRtt(), std::nullopt);
    EXPECT_EQ(tick({400'000, 50}), 90'000u);
}

// client 10.231.1.2/24 -- 10.231.1.1 router 10.231.2.1 -- 10.231.2.2/24 server
// with a token bucket of 20 Mbit/s and a queue of up to 400 ms on the
// router's interface toward the client: the queue a download fills there
// delays everything toward the client, ping's echo replies included.
class BloatedPath {
public:
    BloatedPath()
    {
        RemoveStaleNamespaces("vtrtt");
        const std::string pid = std::to_string(getpid());
        client = "vtrtt" + pid + "c";
        router = "vtrtt" + pid + "r";
        server = "vtrtt" + pid + "s";
        const std::string vc = "vrt" + pid + "c", vrc = "vrt" + pid + "rc", vrs = "vrt" + pid + "rs",
                          vs = "vrt" + pid + "s";
        for (const std::string& n : {client, router, server}) {
            ok = ok && Run("ip netns add " + n) && Run("ip -n " + n + " link set lo up");
            Run("ip netns exec " + n + " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
        }
        ok = ok && Run("ip link add " + vc + " netns " + client + " type veth peer name " + vrc + " netns " + router) &&
             Run("ip link add " + vs + " netns " + server + " type veth peer name " + vrs + " netns " + router) &&
             Run("ip -n " + client + " addr add 10.231.1.2/24 dev " + vc) &&
             Run("ip -n " + router + " addr add 10.231.1.1/24 dev " + vrc) &&
             Run("ip -n " + router + " addr add 10.231.2.1/24 dev " + vrs) &&
             Run("ip -n " + server + " addr add 10.231.2.2/24 dev " + vs) && Run("ip -n " + client + " link set " + vc + " up") &&
             Run("ip -n " + router + " link set " + vrc + " up") && Run("ip -n " + router + " link set " + vrs + " up") &&
             Run("ip -n " + server + " link set " + vs + " up") &&
             Run("ip -n " + client + " route add default via 10.231.1.1") &&
             Run("ip -n " + server + " route add default via 10.231.2.1") &&
             Run("ip netns exec " + router + " sysctl -w net.ipv4.ip_forward=1");
        shaped = ok && Run("ip netns exec " + router + " tc qdisc add dev " + vrc +
                           " root tbf rate 20mbit burst 32kb latency 400ms");
        if (ok) {
            clientFd = open(("/var/run/netns/" + client).c_str(), O_RDONLY | O_CLOEXEC);
            serverFd = open(("/var/run/netns/" + server).c_str(), O_RDONLY | O_CLOEXEC);
            ok = clientFd >= 0 && serverFd >= 0;
        }
    }
    ~BloatedPath()
    {
        for (const int fd : {clientFd, serverFd})
            if (fd >= 0)
                close(fd);
        for (const std::string& n : {client, router, server})
            Run("ip netns del " + n);  // takes the veth pairs with them
    }
    BloatedPath(const BloatedPath&) = delete;
    BloatedPath& operator=(const BloatedPath&) = delete;

    std::string client, router, server;
    int clientFd = -1, serverFd = -1;
    bool ok = true, shaped = false;
};

// Round trips in milliseconds from `ping -c 5` in the client's namespace;
// empty when ping failed.
std::vector<double> Ping(const std::string& ns, const char* address)
{
    std::vector<double> times;
    FILE* out = popen(("ip netns exec " + ns + " ping -n -c 5 -i 0.2 -W 2 " + address + " 2>/dev/null").c_str(), "r");
    if (!out)
        return times;
    static const QRegularExpression time(QStringLiteral("time=([0-9.]+) ms"));
    char line[512];
    while (std::fgets(line, sizeof line, out))
        if (const QRegularExpressionMatch m = time.match(QString::fromLatin1(line)); m.hasMatch())
            times.push_back(m.captured(1).toDouble());
    pclose(out);
    return times;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One figure agrees with ping when it is within half to twice ping's median:
// the queue's delay is the same for both, ping samples it at five moments and
// the kernel smooths its own samples. The handshake's figure (well under a
// millisecond) is far outside.
void ExpectLikePing(double shownMs, const std::vector<double>& ping, const char* what)
{
    ASSERT_EQ(ping.size(), 5u) << "ping answered " << ping.size() << " of 5";
    const double p = Median(ping);
    ASSERT_GT(p, 50.0) << "the path is not bloated: ping's median " << p << " ms";
    EXPECT_GE(shownMs, p / 2) << what << ": " << shownMs << " ms, ping's median " << p << " ms";
    EXPECT_LE(shownMs, p * 2) << what << ": " << shownMs << " ms, ping's median " << p << " ms";
}

TEST(WebsiteRoundTripNetns, ADownloadShowsTheQueueThatPingSees)
{
    VANTREL_REQUIRE_ROOT();
    qunsetenv("VANTREL_MIB_BACKEND");
    BloatedPath path;
    ASSERT_TRUE(path.ok) << "could not build the namespaces";
    if (!path.shaped)
        GTEST_SKIP() << "no tbf queueing discipline in this kernel";

    // Closed last, after the threads that use them have ended.
    struct Sockets {
        int listener = -1, client = -1, server = -1;
        ~Sockets()
        {
            for (const int fd : {listener, client, server})
                if (fd >= 0)
                    close(fd);
        }
    } sockets;
    {
        NetnsScope inServer(path.serverFd);
        ASSERT_TRUE(inServer.ok());
        sockets.listener = Listen(AF_INET, "10.231.2.2", 8080);
    }
    ASSERT_GE(sockets.listener, 0);
    NetnsScope inClient(path.clientFd);
    ASSERT_TRUE(inClient.ok());
    const int client = sockets.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // A fixed receive buffer (no autotuning) bounds the window, so the queue
    // at the router settles at about the window's worth: 256 KiB gives some
    // 190 ms at 20 Mbit/s, below the 400 ms that would drop.
    const int buffer = 256 * 1024;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_storage to{};
    const socklen_t length = SocketAddress(AF_INET, "10.231.2.2", 8080, &to);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), length), 0) << std::strerror(errno);
    const int server = sockets.server = accept(sockets.listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // A loss-based congestion control fills the queue as a bulk sender on
    // the Internet does; a model-based one (BBR, here the default) keeps it
    // short on purpose.
    bool lossBased = false;
    for (const char* name : {"cubic", "reno"})
        lossBased = lossBased || setsockopt(server, IPPROTO_TCP, TCP_CONGESTION, name, socklen_t(std::strlen(name))) == 0;
    if (!lossBased)
        GTEST_SKIP() << "neither cubic nor reno can be set on a socket";

    // The server sends and the client reads until the test is done, 20 s at
    // the most.
    std::atomic<bool> stop{false};
    std::atomic<quint64> received{0};
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::thread sender([&] {
        const std::string chunk(64 * 1024, 'x');
        while (!stop && std::chrono::steady_clock::now() < end) {
            pollfd p{server, POLLOUT, 0};
            if (poll(&p, 1, 100) > 0 && send(server, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN)
                break;
        }
        shutdown(server, SHUT_WR);
    });
    std::thread reader([&] {
        std::string sink(64 * 1024, '\0');
        while (!stop && std::chrono::steady_clock::now() < end) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(client, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
            if (n > 0)
                received += quint64(n);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread &a, &b;
        ~Join()
        {
            stop = true;
            a.join();
            b.join();
        }
    } join{stop, sender, reader};

    // The queue fills as the sender's window opens: some 3 s at 2.5 MB/s.
    while (received < 8'000'000 && std::chrono::steady_clock::now() < end - 8s)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(received, 8'000'000u) << "the download did not get going";

    // The probe, four times a second while ping measures the same path.
    {
        QTemporaryDir dir;
        CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
        CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
        probe.UpdateUserAddress();
        ASSERT_EQ(probe.UserAddressText(), "10.231.1.2");
        std::vector<double> ping;
        std::atomic<bool> pinged{false};
        std::thread pinger([&] {
            ping = Ping(path.client, "10.231.2.2");
            pinged = true;
        });
        std::vector<double> shown;
        int ticks = 0;
        for (; !pinged || ticks < 2; ++ticks) {
            probe.UpdateWebsite();
            EXPECT_EQ(probe.WebsiteAddressText(), "10.231.2.2");
            if (probe.WebsiteRtt())
                shown.push_back(*probe.WebsiteRtt() / 1000.0);
            std::this_thread::sleep_for(250ms);
        }
        pinger.join();
        ASSERT_FALSE(shown.empty()) << "no round trip in " << ticks << " ticks";
        EXPECT_EQ(int(shown.size()), ticks) << "a tick without a round trip";
        ExpectLikePing(Median(shown), ping, "the probe's median");
    }

    // vantrelctl stats --json, as a user would run it in the client's place.
    QTemporaryDir home;
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    ctl.setProcessEnvironment(env);
    ctl.setWorkingDirectory(home.path());
    std::vector<double> ping;
    std::thread pinger([&] { ping = Ping(path.client, "10.231.2.2"); });
    ctl.start("ip", {"netns", "exec", QString::fromStdString(path.client), VANTRELCTL, "stats", "--json", "--count", "4"});
    const bool finished = ctl.waitForFinished(15000);
    pinger.join();
    if (!finished)
        ctl.kill();
    ctl.waitForFinished(5000);
    ASSERT_TRUE(finished) << "vantrelctl did not end";
    ASSERT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    const QList<QByteArray> lines = ctl.readAllStandardOutput().split('\n');
    const QJsonObject website = QJsonDocument::fromJson(lines.size() >= 2 ? lines[lines.size() - 2] : QByteArray())
                                    .object()["website"]
                                    .toObject();
    EXPECT_EQ(website["address"].toString(), "10.231.2.2");
    ASSERT_TRUE(website["rtt_ms"].isDouble()) << lines.join('\n').toStdString();
    ExpectLikePing(website["rtt_ms"].toDouble(), ping, "vantrelctl's rtt_ms");
}

}  // namespace
