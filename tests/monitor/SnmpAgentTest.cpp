// The SNMP back end against a real snmpd that the test starts inside its own
// network namespace, compared with the kernel back end there.
#include "FakeMib.h"
#include "Netns.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/CSnmpAgent.h"
#include "monitor/CWsControlQuery.h"
#include "monitor/IpAddress.h"
#include "monitor/MibProvider.h"
#include "platform/Prompt.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <tuple>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct RecordingPrompt : IPromptService {
    QStringList texts;
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        texts << text;
        return PromptResult::Ok;
    }
};

constexpr const char* kAgent = "127.0.0.1:16161";

struct SnmpAgentTest : ::testing::Test {
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT();
        SetPromptService(&prompt);
        ns = std::make_unique<NetnsPair>();
        ASSERT_TRUE(ns->ok);
        {
            // The server ends are in the agent's namespace: the kernel lists
            // accepted sockets in no particular order (connecting ones come
            // in port order), so they show whether the rows are sorted.
            NetnsScope inA(ns->fdA);
            listener = Listen(AF_INET, "10.199.1.1", 8080);
            listeners.push_back(listener);
        }
        ASSERT_GE(listener, 0);
        // Numeric identifiers only (no MIB files), no SMUX, our own
        // configuration and state folder; a comment must not end the view line.
        QFile conf(dir.filePath("snmpd.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("rocommunity public 127.0.0.1\n"
                   "view partial included .1.3.6.1.2.1.2.1\n"
                   "view partial included .1.3.6.1.2.1.2.2.1.1\n"
                   "view partial included .1.3.6.1.2.1.2.2.1.3\n"
                   "rocommunity partial 127.0.0.1 -V partial\n");
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SNMP_PERSISTENT_DIR", dir.filePath("state"));
        snmpd.setProcessEnvironment(env);
        snmpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        snmpd.setStandardOutputFile(dir.filePath("snmpd.log"));
        snmpd.start("ip", {"netns", "exec", QString::fromStdString(ns->a), "snmpd", "-f", "-Lo", "-C", "-c",
                           dir.filePath("snmpd.conf"), "-I", "-smux", "-M", "/nonexistent", "-m", "",
                           QStringLiteral("udp:") + kAgent});
        ASSERT_TRUE(snmpd.waitForStarted(5000)) << "snmpd did not start";
    }
    void TearDown() override
    {
        if (snmpd.state() != QProcess::NotRunning) {
            snmpd.terminate();
            if (!snmpd.waitForFinished(3000)) {
                snmpd.kill();
                snmpd.waitForFinished(3000);
            }
        }
        for (const std::vector<int>* fds : {&clients, &servers, &listeners})
            for (int fd : *fds)
                if (fd >= 0)
                    close(fd);
        ns.reset();
        SetPromptService(nullptr);
        qunsetenv("VANTREL_MIB_BACKEND");
        qunsetenv("VANTREL_SNMP_AGENT");
    }

    // Waits until the agent answers; the 30 s only guard against a hang.
    bool AgentReady(CSnmpAgent& agent)
    {
        for (int i = 0; i < 150; ++i) {
            quint32 count = 0;
            if (agent.QueryInterfaceCount(count)) {
                prompt.texts.clear();
                return true;
            }
            QThread::msleep(200);
        }
        return false;
    }

    RecordingPrompt prompt;
    std::unique_ptr<NetnsPair> ns;
    QTemporaryDir dir;
    QProcess snmpd;
    int listener = -1;
    std::vector<int> clients, servers, listeners;
};

using Tuple = std::tuple<quint32, quint32, quint32, quint32, quint32>;

// The established rows in the order the back end gave them: the website is
// the last qualifying one, so the order matters as much as the rows.
std::vector<Tuple> Established(const std::vector<TcpRow>& rows)
{
    std::vector<Tuple> out;
    for (const TcpRow& r : rows)
        if (r.state == kTcpStateEstablished)
            out.push_back({r.localAddress, r.localPort, r.remoteAddress, r.remotePort, r.state});
    return out;
}

constexpr std::size_t kConnections = 6;

TEST_F(SnmpAgentTest, AgreesWithTheKernel)
{
    NetnsScope inA(ns->fdA);
    ASSERT_TRUE(inA.ok());
    CSnmpAgent agent({QString::fromLatin1(kAgent), {}, std::chrono::milliseconds(5000), 1});
    ASSERT_TRUE(AgentReady(agent)) << "snmpd did not answer";
    CWsControlQuery kernel;

    // Interfaces: the same indices and types; idle counters alike.
    const std::vector<InterfaceCounters> viaSnmp = agent.QueryInterfaces();
    std::vector<InterfaceCounters> viaKernel;
    QString error;
    ASSERT_TRUE(kernel.QueryInterfaces(viaKernel, &error)) << error.toStdString();
    ASSERT_EQ(viaSnmp.size(), viaKernel.size());
    for (std::size_t i = 0; i < viaSnmp.size(); ++i) {
        SCOPED_TRACE(viaKernel[i].name.toStdString());
        EXPECT_EQ(viaSnmp[i].index, viaKernel[i].index);
        EXPECT_EQ(viaSnmp[i].type, viaKernel[i].type);
        if (viaKernel[i].type != kIfTypeSoftwareLoopback) {
            EXPECT_NEAR(double(viaSnmp[i].sent), double(viaKernel[i].sent), 64 * 1024);
            EXPECT_NEAR(double(viaSnmp[i].received), double(viaKernel[i].received), 64 * 1024);
        }
    }
    EXPECT_TRUE(prompt.texts.isEmpty());

    // Connections: the agent caches its table for about 5 s, so wait for ours.
    for (std::size_t i = 0; i < kConnections; ++i) {
        {
            NetnsScope inB(ns->fdB);
            clients.push_back(Connect("10.199.1.1", 8080));
        }
        ASSERT_GE(clients.back(), 0);
        servers.push_back(accept(listener, nullptr, nullptr));
    }
    std::vector<TcpRow> snmpRows;
    quint64 walkRequests = 0;
    for (int i = 0; i < 30; ++i) {
        snmpRows.clear();
        const quint64 before = agent.RequestCount();
        agent.VisitTcpRows([&](const TcpRow& r) { snmpRows.push_back(r); });
        walkRequests = agent.RequestCount() - before;
        if (Established(snmpRows).size() >= kConnections)
            break;
        QThread::msleep(500);
    }
    // Per row one GETNEXT and one GET of its five columns, plus the GETNEXT
    // that leaves the state column.
    EXPECT_EQ(walkRequests, 2 * snmpRows.size() + 1);
    std::vector<TcpRow> kernelRows;
    ASSERT_TRUE(kernel.QueryTcpRows(kernelRows, &error)) << error.toStdString();
    // The same rows in the same (table) order.
    EXPECT_EQ(Established(snmpRows), Established(kernelRows));
    EXPECT_EQ(Established(kernelRows).size(), kConnections);

    // The whole probe through SNMP: the host name resolves to nothing, the
    // row's local end gives the user's address, its remote end the website.
    qputenv("VANTREL_MIB_BACKEND", "snmp");
    qputenv("VANTREL_SNMP_AGENT", kAgent);
    CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
    CNetProbe probe(ignore, std::make_unique<SystemMibProvider>(), std::make_shared<FakeResolver>());
    probe.UpdateUserAddress();
    EXPECT_EQ(probe.UserAddressText(), "NO IP");
    probe.UpdateTotals();
    // The agent's counters lag the kernel's by its cache, never lead them.
    quint64 kernelSent = 0;
    ASSERT_TRUE(kernel.QueryInterfaces(viaKernel, &error));
    for (const InterfaceCounters& i : viaKernel)
        if (i.type != kIfTypeSoftwareLoopback)
            kernelSent += i.sent;
    EXPECT_LE(probe.SentTotal(), kernelSent);
    EXPECT_NEAR(double(probe.SentTotal()), double(kernelSent), 64 * 1024);
    probe.UpdateWebsite();
    EXPECT_EQ(probe.UserAddressText(), "10.199.1.1");
    EXPECT_EQ(probe.WebsiteAddressText(), "10.199.2.1");
    EXPECT_TRUE(prompt.texts.isEmpty());
}

TEST_F(SnmpAgentTest, AnAgentThatDoesNotAnswerShowsTheError)
{
    NetnsScope inA(ns->fdA);
    ASSERT_TRUE(inA.ok());
    CSnmpAgent agent({"127.0.0.1:16999", {}, std::chrono::milliseconds(100), 0});
    EXPECT_TRUE(agent.QueryInterfaces().empty());
    EXPECT_EQ(prompt.texts, QStringList{"SNMP Error\n\nStatus: 5\nIndex: 0"});
    int rows = 0;
    EXPECT_TRUE(agent.VisitTcpRows([&](const TcpRow&) { ++rows; }));  // ends at once, silently
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(prompt.texts.size(), 1);

    // An exception value (here noSuchObject: the community's view hides the
    // octet counters) is a failed GET: the box names the binding, and the
    // interface adds nothing instead of a zero.
    CSnmpAgent partial({QString::fromLatin1(kAgent), "partial", std::chrono::milliseconds(5000), 1});
    ASSERT_TRUE(AgentReady(partial));
    EXPECT_TRUE(partial.QueryInterfaces().empty());
    ASSERT_EQ(prompt.texts.size(), 1);  // both interfaces fail: one report per tick
    EXPECT_EQ(prompt.texts[0], "SNMP Error\n\nStatus: 2\nIndex: 2");
}

}  // namespace
