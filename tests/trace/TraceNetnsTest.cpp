// Trace route and hop count through real routers: network namespaces made by
// the test (see TraceTopology.h), each kind of probe, tracepath beside us,
// and the dialog's cancel in the middle of a real trace.
#include "CommandOutput.h"
#include "FakeStatThreads.h"
#include "QtPrinters.h"
#include "TraceDialogWatch.h"
#include "TraceTopology.h"
#include "app/CMainFrame.h"
#include "monitor/FakeMib.h"
#include "skin/CWebStatsWnd.h"
#include "skin/SkinMenu.h"
#include "monitor/IpAddress.h"
#include "tools/traceroute/CHopThread.h"
#include "tools/traceroute/CTraceRouteDlg.h"
#include "tools/traceroute/EchoProber.h"
#include "tools/traceroute/IcmpMessage.h"
#include "tools/traceroute/TraceRoute.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The expected hop addresses to kDest in order: three routers and then the destination. kPath6
// gives the same walk over IPv6.
const QStringList kPath = {"10.201.0.2", "10.201.1.2", "10.201.2.2", "10.201.3.2"};
constexpr const char* kDest = "10.201.3.2";
const QStringList kPath6 = {"fd00:201::2", "fd00:201:0:1::2", "fd00:201:0:2::2", "fd00:201:0:3::2"};
constexpr const char* kDest6 = "fd00:201:0:3::2";

// Unlike the dialog test, no fake resolver is set, so names come from real lookups inside the
// namespaces.
class WidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

QStringList Addresses(const std::vector<HopRecord>& rows)
{
    QStringList a;
    for (const HopRecord& r : rows)
        a << FormatTraceAddress(r.address);
    return a;
}

class TraceNetns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The topology is built once per suite and only as root. Otherwise s_topology stays null,
        // which SetUp's assertion reports after VANTREL_REQUIRE_ROOT.
        if (geteuid() == 0)
            s_topology = new TraceTopology;
    }
    static void TearDownTestSuite()
    {
        delete s_topology;
        s_topology = nullptr;
    }
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT();
        ASSERT_TRUE(s_topology && s_topology->ok) << "could not build the namespaces";
    }
    const TraceTopology& Net() const { return *s_topology; }

    // A trace from the client, in this process.
    std::vector<HopRecord> TraceFromClient(ProbeKind kind, const char* dest, TraceEnd* end = nullptr,
                                           QString* error = nullptr,
                                           std::chrono::milliseconds timeout = kProbeTimeout)
    {
        // Moves this thread into the client's namespace for the rest of the call. The prober's
        // socket is opened inside it, and a Linux socket stays in the namespace where it was
        // created.
        NetnsScope inClient(Net().fd[TraceTopology::Client]);
        EXPECT_TRUE(inClient.ok());
        // `dest` must parse, because the optional is dereferenced without a check. Every caller
        // passes a literal address.
        const TraceAddress address = *ParseTraceAddress(QString::fromLatin1(dest));
        OpenedProber opened = OpenEchoProber(kind, nullptr, address.v6);
        if (error)
            *error = opened.error;
        std::vector<HopRecord> rows;
        if (!opened.prober)
            return rows;
        EXPECT_EQ(opened.prober->Kind(), kind);
        TraceOptions options;
        options.probeTimeout = timeout;
        // RunTrace hands each finished hop to the callback, so `rows` is filled in hop order. The
        // return value says how the walk ended.
        const TraceEnd e = RunTrace(*opened.prober, address, options,
                                    [&](const HopRecord& r) { rows.push_back(r); });
        if (end)
            *end = e;
        return rows;
    }

    // The hop count from the client; -1 when it gave no number.
    int HopsFromClient(ProbeKind kind, const char* dest, std::chrono::milliseconds timeout = kProbeTimeout,
                       HopCountEnd* end = nullptr)
    {
        NetnsScope inClient(Net().fd[TraceTopology::Client]);
        const TraceAddress address = *ParseTraceAddress(QString::fromLatin1(dest));
        OpenedProber opened = OpenEchoProber(kind, nullptr, address.v6);
        if (!opened.prober)
            return -1;
        const HopCount count = CountHops(*opened.prober, address, timeout);
        if (end)
            *end = count.end;
        // A HopCount with no `hops` is returned as -1. In that case `end` tells why: Unreachable,
        // TooFar or Silent in the tests below.
        return count.hops.value_or(-1);
    }

    // vantrelctl in the client's namespace, as root or as nobody.
    Output Ctl(const std::string& args, bool nobody = false) const
    {
        const char* ctl = std::getenv("VANTRELCTL");
        // setpriv switches to uid and gid 65534 and drops supplementary groups. With no privilege
        // left, raw sockets are refused, and datagram ICMP sockets are refused too when
        // ping_group_range is closed.
        const std::string user = nobody ? "setpriv --reuid 65534 --regid 65534 --clear-groups -- " : "";
        return Capture("ip netns exec " + Net().ns[TraceTopology::Client] + " " + user + ctl + " " + args);
    }

    static inline TraceTopology* s_topology = nullptr;
};

TEST_F(TraceNetns, RawProbesFindTheRoutersInOrder)
{
    // The variable starts as Canceled, so the later check proves that RunTrace itself reported
    // Finished.
    TraceEnd end = TraceEnd::Canceled;
    const std::vector<HopRecord> rows = TraceFromClient(ProbeKind::Raw, kDest, &end);
    EXPECT_EQ(end, TraceEnd::Finished);
    EXPECT_EQ(Addresses(rows), kPath);
    for (const HopRecord& r : rows)
        for (const auto& rtt : r.rttMs)
            EXPECT_TRUE(rtt.has_value()) << "hop " << r.hop << ": every probe answered";
    EXPECT_EQ(HopsFromClient(ProbeKind::Raw, kDest), 4);
}

TEST_F(TraceNetns, DatagramProbesWhereThePingGroupRangeAllowsThem)
{
    QString error;
    // A range whose low end is above its high end ("1 0") lets no group open datagram ICMP
    // sockets. This holds even for root, which is why the error below is "Permission denied".
    ASSERT_TRUE(Net().Exec(TraceTopology::Client, "sysctl -w net.ipv4.ping_group_range=\"1 0\""));
    EXPECT_TRUE(TraceFromClient(ProbeKind::Datagram, kDest, nullptr, &error).empty());
    EXPECT_TRUE(error.contains("Permission denied")) << error.toStdString();

    ASSERT_TRUE(Net().Exec(TraceTopology::Client, "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""));
    TraceEnd end = TraceEnd::Canceled;
    EXPECT_EQ(Addresses(TraceFromClient(ProbeKind::Datagram, kDest, &end)), kPath);
    EXPECT_EQ(end, TraceEnd::Finished);
    EXPECT_EQ(HopsFromClient(ProbeKind::Datagram, kDest), 4);
    // Closes the range again so that the next test starts in the same state as this one began.
    Net().Exec(TraceTopology::Client, "sysctl -w net.ipv4.ping_group_range=\"1 0\"");
}

TEST_F(TraceNetns, UnprivilegedUserFallsBackToUdpProbes)
{
    ASSERT_TRUE(Net().Exec(TraceTopology::Client, "sysctl -w net.ipv4.ping_group_range=\"1 0\""));
    // Neither ICMP socket is open to nobody here...
    for (const char* kind : {"raw", "icmp"}) {
        // Standard error is discarded, so the message checked below was written to standard
        // output.
        const Output refused = Ctl(std::string("trace --json --numeric --probe ") + kind + " " + kDest + " 2>/dev/null", true);
        EXPECT_EQ(refused.status, 1) << kind;
        EXPECT_TRUE(refused.text.contains("Could not start Trace Route")) << refused.text.toStdString();
    }
    // ...so the machine's choice is UDP, which reaches the destination.
    for (const char* kind : {"udp", "auto"}) {
        SCOPED_TRACE(kind);
        const Output out = Ctl(std::string("trace --json --numeric --probe ") + kind + " " + kDest + " 2>/dev/null", true);
        ASSERT_EQ(out.status, 0) << out.text.toStdString();
        QStringList lines = out.text.trimmed().split('\n');
        // Four hop objects and a final status object, one JSON document per line.
        ASSERT_EQ(lines.size(), 5) << out.text.toStdString();
        EXPECT_EQ(lines.takeLast(), R"({"status": "Finished Trace Route!"})");
        QStringList addresses;
        for (const QString& line : lines) {
            const QJsonObject hop = QJsonDocument::fromJson(line.toUtf8()).object();
            addresses << hop["address"].toString();
            // Three probes per hop, and each rtt entry is a number rather than null, so every UDP
            // probe was answered.
            EXPECT_EQ(hop["rtt"].toArray().size(), 3);
            for (const auto rtt : hop["rtt"].toArray())
                EXPECT_TRUE(rtt.isDouble()) << line.toStdString();
        }
        EXPECT_EQ(addresses, kPath);
    }
    const Output hops = Ctl(std::string("hops ") + kDest + " 2>/dev/null", true);
    EXPECT_EQ(hops.status, 0);
    EXPECT_EQ(hops.text.trimmed(), "4");
}

TEST_F(TraceNetns, RouterNamesAndTheTextRows)
{
    // r3 has no name in the client's hosts file; the lookup of its address
    // asks the client's own loopback, where no name server answers.
    const Output out = Ctl(std::string("trace --json ") + kDest + " 2>/dev/null");
    ASSERT_EQ(out.status, 0);
    QStringList names;
    for (const QString& line : out.text.trimmed().split('\n'))
        names << QJsonDocument::fromJson(line.toUtf8()).object()["name"].toString();
    // The empty last name belongs to the status line, which has no "name" field. r3 shows "N/A"
    // because its lookup got no answer.
    EXPECT_EQ(names, (QStringList{"r1.trace.test", "r2.trace.test", "N/A", "dest.trace.test", ""}));

    const Output text = Ctl(std::string("trace --numeric ") + kDest + " 2>/dev/null");
    ASSERT_EQ(text.status, 0);
    const QStringList lines = text.text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    // Hop number in two columns, two spaces, then the name column. With --numeric that column
    // holds the address too, followed by the address column and three "N ms" values.
    EXPECT_TRUE(QRegularExpression(R"(^ 1  10\.201\.0\.2 +10\.201\.0\.2 +\d+ ms +\d+ ms +\d+ ms$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[4], "Finished Trace Route!");
}

TEST_F(TraceNetns, ControlCharactersOfAHostNameNeverReachTheTerminal)
{
    // A name server (here the hosts file) may give a router any name; this
    // one would set the terminal's title and ring its bell.
    const std::string hosts = "/etc/netns/" + Net().ns[TraceTopology::Client] + "/hosts";
    std::string saved;
    {
        std::ifstream in(hosts);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(hosts, std::ios::app) << "10.201.2.2 r3\x1b]0;pwned\x07\x1b[2J.trace.test\n";
    const Output text = Ctl(std::string("trace ") + kDest + " 2>/dev/null");
    const Output json = Ctl(std::string("trace --json ") + kDest + " 2>/dev/null");
    // The hosts file is restored before any ASSERT, so a failure below cannot leave the hostile
    // entry behind for later tests.
    std::ofstream(hosts, std::ios::trunc) << saved;

    ASSERT_EQ(text.status, 0);
    const QStringList lines = text.text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << text.text.toStdString();
    const QString r(QChar::ReplacementCharacter);
    // Each control character becomes one U+FFFD. ESC "]0;pwned" BEL ESC "[2J" becomes r "]0;pwned"
    // r r "[2J": BEL and the second ESC are the two adjacent r's.
    EXPECT_TRUE(lines[2].startsWith(" 3  r3" + r + "]0;pwned" + r + r + "[2J.trace.test")) << lines[2].toStdString();
    // Every character of the text output must be a newline or at least 0x20, so nothing a terminal
    // acts on can appear.
    for (const QChar c : text.text)
        EXPECT_TRUE(c == u'\n' || c.unicode() >= 0x20) << "control character " << int(c.unicode());
    // JSON escapes them and keeps the name as it came.
    ASSERT_EQ(json.status, 0);
    const QStringList rows = json.text.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[2].contains(R"("name": "r3\u001b]0;pwned\u0007\u001b[2J.trace.test")")) << rows[2].toStdString();
}

TEST_F(TraceNetns, UnroutableAddressEndsAtTheRouterThatReportsIt)
{
    TraceEnd end = TraceEnd::Canceled;
    const std::vector<HopRecord> rows = TraceFromClient(ProbeKind::Raw, "10.250.0.1", &end);
    EXPECT_EQ(end, TraceEnd::Finished);
    EXPECT_EQ(Addresses(rows), (QStringList{"10.201.0.2", "10.201.1.2", "10.201.2.2"}));
    HopCountEnd countEnd = HopCountEnd::Reached;
    EXPECT_EQ(HopsFromClient(ProbeKind::Raw, "10.250.0.1", kProbeTimeout, &countEnd), -1) << "the distance is unknown";
    EXPECT_EQ(countEnd, HopCountEnd::Unreachable);
}

TEST_F(TraceNetns, NoRouteFromHereIsNoHopCount)
{
    // r3 itself has no route to 10.250.0.0/16: nothing leaves the machine.
    const std::string inR3 = "ip netns exec " + Net().ns[TraceTopology::R3] + " " + std::getenv("VANTRELCTL");
    const Output hops = Capture(inR3 + " hops 10.250.0.1 2>&1");
    EXPECT_EQ(hops.status, 1);
    EXPECT_TRUE(hops.text.contains("could not be sent")) << hops.text.toStdString();
    const Output trace = Capture(inR3 + " trace --json --numeric 10.250.0.1 2>/dev/null");
    EXPECT_EQ(trace.status, 0);
    EXPECT_EQ(trace.text, "{\"hop\": 1, \"name\": \"0.0.0.0\", \"address\": \"0.0.0.0\", \"rtt\": [null, null, null]}\n"
                          "{\"status\": \"Finished Trace Route!\"}\n");
}

TEST_F(TraceNetns, RoutingLoopGivesThirtyTwoRowsAndNoMore)
{
    const std::vector<HopRecord> rows = TraceFromClient(ProbeKind::Raw, "10.203.0.1");
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows.back().hop, 32);
    for (const HopRecord& r : rows)
        EXPECT_EQ(FormatTraceAddress(r.address), r.hop % 2 ? "10.201.0.2" : "10.201.1.2") << "hop " << r.hop;
    HopCountEnd countEnd = HopCountEnd::Reached;
    EXPECT_EQ(HopsFromClient(ProbeKind::Raw, "10.203.0.1", kProbeTimeout, &countEnd), -1) << "never reached";
    EXPECT_EQ(countEnd, HopCountEnd::TooFar);
}

// Kinds of probe the client may use here; datagram ICMP sockets are allowed
// while in scope.
class AllProbeKinds {
public:
    // Opens the range for every group on construction and closes it in the destructor. The range
    // is restored even when an ASSERT returns early, and copying is deleted so it is never closed
    // twice.
    explicit AllProbeKinds(const TraceTopology& net) : m_net(net)
    {
        m_net.Exec(TraceTopology::Client, "sysctl -qw net.ipv4.ping_group_range=\"0 2147483647\"");
    }
    ~AllProbeKinds() { m_net.Exec(TraceTopology::Client, "sysctl -qw net.ipv4.ping_group_range=\"1 0\""); }
    AllProbeKinds(const AllProbeKinds&) = delete;
    AllProbeKinds& operator=(const AllProbeKinds&) = delete;
    static constexpr ProbeKind kinds[] = {ProbeKind::Raw, ProbeKind::Datagram, ProbeKind::Udp};

private:
    const TraceTopology& m_net;
};

// How many of a row's probes were answered.
int Answered(const HopRecord& r)
{
    // A probe counts as answered when its RTT has a value. Unanswered probes hold no value and
    // show as "*".
    return int(std::count_if(r.rttMs.begin(), r.rttMs.end(), [](const auto& t) { return t.has_value(); }));
}

TEST_F(TraceNetns, ARateLimitedRouterNeitherEndsTheTraceNorChangesTheCount)
{
    // r2 answers at most one "time exceeded" a minute to each peer (the
    // kernel's per-peer token bucket starts with one token), as routers
    // limit their ICMP answers.
    ASSERT_TRUE(Net().Exec(TraceTopology::R2, "sysctl -qw net.ipv4.icmp_ratelimit=60000 net.ipv4.icmp_ratemask=2048"));
    AllProbeKinds kinds(Net());
    // A short probe timeout keeps the silent probes at r2 cheap: at most about 3 × 400 ms per
    // kind.
    constexpr std::chrono::milliseconds kShort{400};
    for (const ProbeKind kind : AllProbeKinds::kinds) {
        SCOPED_TRACE(ProbeKindName(kind));
        TraceEnd end = TraceEnd::Canceled;
        const std::vector<HopRecord> rows = TraceFromClient(kind, kDest, &end, nullptr, kShort);
        EXPECT_EQ(end, TraceEnd::Finished);
        ASSERT_EQ(rows.size(), 4u) << "the trace goes on past the silent probes";
        // rows[1] is hop 2, r2, which may answer one probe at most. The hop loop checks hops 1, 3
        // and 4 (indices 0, 2, 3), which must answer all three.
        EXPECT_LE(Answered(rows[1]), 1);
        for (int i : {0, 2, 3})
            EXPECT_EQ(Answered(rows[std::size_t(i)]), 3) << "hop " << i + 1;
        EXPECT_EQ(FormatTraceAddress(rows[3].address), kDest);
        // The hop count still reaches the destination at hop 4 despite r2's silence.
        EXPECT_EQ(HopsFromClient(kind, kDest, kShort), 4);
    }
    // Run as nobody with the default timeout, through the command line, to check the same result
    // outside this process.
    const Output hops = Ctl(std::string("hops --probe udp ") + kDest + " 2>/dev/null", true);
    EXPECT_EQ(hops.status, 0);
    EXPECT_EQ(hops.text.trimmed(), "4");
    Net().Exec(TraceTopology::R2, "sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0");
}

TEST_F(TraceNetns, ASilentDestinationEndsAfterThreeSilentHopsWithNoCount)
{
    // 10.204.0.1: r1 answers, then r2 drops every probe.
    AllProbeKinds kinds(Net());
    constexpr std::chrono::milliseconds kShort{300};
    for (const ProbeKind kind : AllProbeKinds::kinds) {
        SCOPED_TRACE(ProbeKindName(kind));
        const std::vector<HopRecord> rows = TraceFromClient(kind, "10.204.0.1", nullptr, nullptr, kShort);
        // One answered hop (r1) and then kSilentHopsToStop silent rows; after that the walk gives
        // up.
        ASSERT_EQ(rows.size(), std::size_t(1 + kSilentHopsToStop));
        EXPECT_EQ(HopCells(rows[0])[2], "10.201.0.2");
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(HopCells(rows[i]).mid(2), (QStringList{"0.0.0.0", "*", "*", "*"}));
        HopCountEnd countEnd = HopCountEnd::Reached;
        EXPECT_EQ(HopsFromClient(kind, "10.204.0.1", kShort, &countEnd), -1);
        EXPECT_EQ(countEnd, HopCountEnd::Silent);
    }
    // The command says so and fails (three silent probes of 5 s).
    const Output hops = Ctl("hops --probe udp 10.204.0.1 2>&1", true);
    EXPECT_EQ(hops.status, 1);
    EXPECT_TRUE(hops.text.contains("did not answer")) << hops.text.toStdString();
}

// Answers echo requests to the destination itself, `delay` late (the
// destination's kernel is told to ignore them meanwhile).
class SlowResponder {
public:
    // The thread starts at once and switches only itself into the destination's namespace, leaving
    // the test thread where it was.
    SlowResponder(int nsFd, std::chrono::milliseconds delay)
        : m_thread([this, nsFd, delay] { Run(nsFd, delay); })
    {
    }
    ~SlowResponder()
    {
        // The loop checks m_stop at least every 50 ms (its poll timeout), so the join waits at
        // most about that long plus any delay still running.
        m_stop = true;
        m_thread.join();
    }
    std::atomic<bool> ready{false};

private:
    void Run(int nsFd, std::chrono::milliseconds delay)
    {
        NetnsScope inDest(nsFd);
        // A raw IPv4 ICMP socket also receives incoming echo requests, with their IP header in
        // front.
        const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        // `ready` is set even when the socket failed, so the test's wait always ends. The trace
        // then simply sees no answer.
        ready = true;
        if (fd < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Bounded to 50 answers or 60 s, so a stop that never comes cannot keep the thread alive
        // forever.
        for (int answered = 0; !m_stop && answered < 50 && std::chrono::steady_clock::now() < deadline;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t packet[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // The header length is the low nibble of the first byte times 4. For example, 0x45
            // gives 5 × 4 = 20 bytes before the ICMP message.
            const std::size_t ihl = n > 0 ? std::size_t(packet[0] & 0x0F) * 4 : 0;
            if (n <= 0 || std::size_t(n) < ihl + icmp::kHeaderSize || packet[ihl] != icmp::kEchoRequest)
                continue;
            // The reply keeps the request's identifier, sequence and payload, so the prober can
            // match it to its probe. Only the type and the checksum change.
            std::vector<std::uint8_t> reply(packet + ihl, packet + n);
            reply[0] = icmp::kEchoReply;
            // The checksum field is zeroed before the checksum is computed over the message, then
            // stored high byte first.
            reply[2] = reply[3] = 0;
            const std::uint16_t sum = icmp::Checksum(reply);
            reply[2] = std::uint8_t(sum >> 8);
            reply[3] = std::uint8_t(sum);
            std::this_thread::sleep_for(delay);
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
            ++answered;
        }
        close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(TraceNetns, ASlowDestinationShowsItsDelay)
{
    // With the kernel ignoring echo requests, only the late responder answers the destination's
    // probes.
    ASSERT_TRUE(Net().Exec(TraceTopology::Dest, "sysctl -w net.ipv4.icmp_echo_ignore_all=1"));
    std::vector<HopRecord> rows;
    {
        // A second: far from what a router's answer takes even on a busy
        // machine, and well within the 5 s a probe waits.
        SlowResponder responder(Net().fd[TraceTopology::Dest], std::chrono::milliseconds(1000));
        // Waits until the responder's socket is open, so the first probe to the destination is not
        // missed.
        while (!responder.ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rows = TraceFromClient(ProbeKind::Raw, kDest);
    }
    // This runs after the responder's scope has ended, so its thread has been joined before the
    // kernel answers echo requests again.
    Net().Exec(TraceTopology::Dest, "sysctl -w net.ipv4.icmp_echo_ignore_all=0");
    ASSERT_EQ(Addresses(rows), kPath);
    for (const auto& rtt : rows.back().rttMs) {
        ASSERT_TRUE(rtt.has_value());
        EXPECT_GE(*rtt, 1000u);
        EXPECT_LT(*rtt, 5000u);
    }
    // rows[2] is r3, the hop just before the delayed destination.
    EXPECT_LT(*rows[2].rttMs[0], 1000u) << "the routers before it answer at once";
}

TEST_F(TraceNetns, TracepathFindsTheSameHops)
{
    // -n prints addresses without names, and -m 32 allows as many hops as our own limit.
    const Output out =
        Capture("ip netns exec " + Net().ns[TraceTopology::Client] + " tracepath -n -m 32 " + kDest + " 2>&1");
    ASSERT_EQ(out.status, 0) << out.text.toStdString();
    QStringList theirs;
    const QRegularExpression hopLine(R"(^\s*(\d+):\s+(\d+\.\d+\.\d+\.\d+))");
    int lastHop = 0;
    for (const QString& line : out.text.split('\n')) {
        const auto m = hopLine.match(line);
        // tracepath can print the same hop on several lines. Only the first address of each higher
        // hop number is kept.
        if (m.hasMatch() && m.captured(1).toInt() > lastHop) {
            lastHop = m.captured(1).toInt();
            theirs << m.captured(2);
        }
    }
    EXPECT_EQ(theirs, kPath) << out.text.toStdString();
    // Our UDP probes must find exactly the hops that tracepath found.
    EXPECT_EQ(Addresses(TraceFromClient(ProbeKind::Udp, kDest)), theirs);
}

TEST_F(TraceNetns, CancelInTheMiddleOfARealTrace)
{
    // 10.204.0.1: r1 answers, then r2 drops every probe (5 s each).
    NetnsScope inClient(Net().fd[TraceTopology::Client]);  // the dialog's worker starts in it
    ASSERT_TRUE(inClient.ok());
    CTraceRouteDlg dialog(nullptr, *ParseAddress(QStringLiteral("10.204.0.1")));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("1041"));
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("2"));
    dialog.show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The first row, r1, arrives quickly. The probe for hop 2 then waits at r2, which drops it.
    while (list->topLevelItemCount() < 1 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "10.201.0.2");
    EXPECT_TRUE(dialog.IsRunning());

    // Cancels while the hop 2 probe is still waiting. The following checks read the dialog right
    // after the click returns.
    button->click();
    EXPECT_EQ(dialog.StatusText(), "Canceled Trace Route!");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(button->text(), "Close");
    EXPECT_EQ(list->topLevelItemCount(), 1);
    // The probe's 5 s wait was cut short: the worker had ended when the
    // dialog stopped waiting for it (it gives up after 2 s).
    EXPECT_TRUE(dialog.WorkerFinished());
    button->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(TraceNetns, Ipv6WithEachKindOfProbe)
{
    AllProbeKinds kinds(Net());
    constexpr std::chrono::milliseconds kShort{300};
    for (const ProbeKind kind : AllProbeKinds::kinds) {
        SCOPED_TRACE(ProbeKindName(kind));
        TraceEnd end = TraceEnd::Canceled;
        QString error;
        const std::vector<HopRecord> rows = TraceFromClient(kind, kDest6, &end, &error);
        // Every kind must open an IPv6 prober once the ping group range is open.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(end, TraceEnd::Finished);
        EXPECT_EQ(Addresses(rows), kPath6);
        for (const HopRecord& r : rows)
            EXPECT_EQ(Answered(r), 3) << "hop " << r.hop;
        EXPECT_EQ(HopsFromClient(kind, kDest6), 4);

        // "No route" from r3 ends the walk there, with no distance.
        EXPECT_EQ(Addresses(TraceFromClient(kind, "fd00:250::1")),
                  (QStringList{"fd00:201::2", "fd00:201:0:1::2", "fd00:201:0:2::2"}));
        HopCountEnd countEnd = HopCountEnd::Reached;
        EXPECT_EQ(HopsFromClient(kind, "fd00:250::1", kProbeTimeout, &countEnd), -1);
        EXPECT_EQ(countEnd, HopCountEnd::Unreachable);

        // Dropped at r2: three silent hops end it.
        const std::vector<HopRecord> silent = TraceFromClient(kind, "fd00:204::1", nullptr, nullptr, kShort);
        EXPECT_EQ(Addresses(silent), (QStringList{"fd00:201::2", "::", "::", "::"}));
        EXPECT_EQ(HopsFromClient(kind, "fd00:204::1", kShort, &countEnd), -1);
        EXPECT_EQ(countEnd, HopCountEnd::Silent);
    }
}

TEST_F(TraceNetns, Ipv6FromTheCommandLineAsAnUnprivilegedUser)
{
    ASSERT_TRUE(Net().Exec(TraceTopology::Client, "sysctl -w net.ipv4.ping_group_range=\"1 0\""));
    for (const char* kind : {"raw", "icmp"}) {
        const Output refused = Ctl(std::string("trace --json --numeric --probe ") + kind + " " + kDest6 + " 2>/dev/null", true);
        EXPECT_EQ(refused.status, 1) << kind;
        EXPECT_TRUE(refused.text.contains("Could not start Trace Route")) << refused.text.toStdString();
    }
    // dest6.trace.test has only an IPv6 address; routers get their names
    // from the client's hosts file (r3 has none there).
    for (const char* kind : {"udp", "auto"}) {
        SCOPED_TRACE(kind);
        const Output out = Ctl(std::string("trace --json --probe ") + kind + " dest6.trace.test 2>/dev/null", true);
        ASSERT_EQ(out.status, 0) << out.text.toStdString();
        QStringList lines = out.text.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 5) << out.text.toStdString();
        EXPECT_EQ(lines.takeLast(), R"({"status": "Finished Trace Route!"})");
        QStringList addresses, names;
        for (const QString& line : lines) {
            const QJsonObject hop = QJsonDocument::fromJson(line.toUtf8()).object();
            addresses << hop["address"].toString();
            names << hop["name"].toString();
        }
        EXPECT_EQ(addresses, kPath6);
        EXPECT_EQ(names, (QStringList{"r1.trace.test", "r2.trace.test", "N/A", "dest6.trace.test"}));
    }
    for (const char* target : {kDest6, "dest6.trace.test"}) {
        const Output hops = Ctl(std::string("hops ") + target + " 2>&1", true);
        EXPECT_EQ(hops.status, 0) << hops.text.toStdString();
        EXPECT_EQ(hops.text.trimmed(), "4");
    }
    // Two "::" runs make this an invalid address, so the command fails with a message instead of
    // starting a walk.
    const Output bad = Ctl("hops fd00:201::3::1 2>&1", true);
    EXPECT_NE(bad.status, 0);
    EXPECT_TRUE(bad.text.contains("cannot resolve")) << bad.text.toStdString();
}

// The website panel of the real main window asks the hop-count thread for an
// IPv6 website's distance, and shows it: four hops to the destination.
TEST_F(TraceNetns, AnIpv6WebsiteGetsItsHopCountAndTraceRoute)
{
    // The window's threads start in the client's namespace.
    NetnsScope inClient(Net().fd[TraceTopology::Client]);
    ASSERT_TRUE(inClient.ok());
    // A statistics thread over an empty table: it never names a website, so
    // the website below is the test's.
    FakeMib mib;
    FakeStatThreads statThreads(mib);
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    // The parse result is dereferenced without a check. kDest6 is a literal that parses.
    const IpAddr dest = *ParseIp(QString::fromLatin1(kDest6));
    frame->SetWebsite(dest, FormatIp(dest));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 s for the panel to show the hop count, which arrives from the hop-count
    // thread.
    while (frame->WebStats()->HopText() != "4" && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(frame->WebStats()->HopText(), "4");

    // The menu's Trace Route traces the IPv6 website too.
    TraceDialogWatch watch(std::chrono::seconds(60));
    // OnCommand runs the dialog modally and returns only after the watch has read and closed it.
    // That is why the watch can be stopped right away.
    frame->OnCommand(cmd::ID_TRACE_ROUTE);
    watch.Stop();
    EXPECT_EQ(watch.rows, 4) << "the dialog did not open or did not list the route";
    EXPECT_EQ(watch.status, "Finished Trace Route!");

    frame->close();
    frame.reset();
}

}  // namespace
