// The SNMP back end against scripted agents on 127.0.0.1 that lie and fail:
// how many "SNMP Error" reports a user gets, and how many interfaces are
// asked for.
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "ScriptedSnmpAgent.h"
#include "monitor/CSnmpAgent.h"
#include "platform/Prompt.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct RecordingPrompt : IPromptService {
    std::mutex lock;
    QStringList texts;
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        std::lock_guard g(lock);
        texts << text;
        return PromptResult::Ok;
    }
};

const SnmpOid kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
const SnmpOid kIfIndexColumn = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
const SnmpOid kIfDescr1 = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 1};
constexpr std::int64_t kClaimedInterfaces = 2147483647;
constexpr std::uint32_t kListedInterfaces = 3;

bool IsIfIndexWalk(const SnmpRequest& r)
{
    const SnmpOid& n = r.names.at(0);
    return r.pduType == 0xA1 && n.size() >= kIfIndexColumn.size() &&
           std::equal(kIfIndexColumn.begin(), kIfIndexColumn.end(), n.begin());
}

// ifIndex.1 to ifIndex.3, then the column ends (at ifDescr.1).
SnmpResponse WalkStep(const SnmpRequest& r)
{
    const SnmpOid& n = r.names.at(0);
    const std::uint32_t last = n.size() > kIfIndexColumn.size() ? n.back() : 0;
    if (last >= kListedInterfaces)
        return {0, 0, {{kIfDescr1, ber::OctetString("lo")}}};
    SnmpOid next = kIfIndexColumn;
    next.push_back(last + 1);
    return {0, 0, {{next, ber::Integer(last + 1)}}};
}

// What the agent does with the per-interface GETs of ifType, ifInOctets and
// ifOutOctets, tick by tick.
enum class Phase { FailGenErr, FailNoSuchName, Answer, Silent };

struct Tick {
    Phase phase;
    int newReports;
    const char* report;  // the text of the new report, if any
};

TEST(SnmpReports, AnAgentFailingEveryInterfaceIsReportedOncePerFailure)
{
    std::atomic<Phase> phase{Phase::FailGenErr};
    std::atomic<int> counterGets{0};
    ScriptedSnmpAgent agent([&](const SnmpRequest& r) -> std::optional<SnmpResponse> {
        if (phase == Phase::Silent)
            return std::nullopt;
        if (r.pduType == 0xA0 && r.names.at(0) == kIfNumber)
            return SnmpResponse{0, 0, {{kIfNumber, ber::Integer(kClaimedInterfaces)}}};
        if (IsIfIndexWalk(r))
            return WalkStep(r);
        ++counterGets;
        switch (phase.load()) {
        case Phase::FailGenErr:
            return SnmpResponse{5, 1, {}};
        case Phase::FailNoSuchName:
            return SnmpResponse{2, 3, {}};
        default: {
            const std::uint32_t index = r.names.at(0).back();
            return SnmpResponse{0, 0,
                                {{r.names[0], ber::Integer(6)},
                                 {r.names[1], ber::Integer(1000 * index, 0x41)},
                                 {r.names[2], ber::Integer(10 * index, 0x41)}}};
        }
        }
    });
    ASSERT_TRUE(agent.ok());
    RecordingPrompt prompt;
    SetPromptService(&prompt);
    // Far above an answer's time on a busy machine; only the silent ticks wait it out.
    CSnmpAgent snmp({agent.Peer(), {}, std::chrono::milliseconds(2000), 0});

    const Tick ticks[] = {
        {Phase::FailGenErr, 1, "SNMP Error\n\nStatus: 5\nIndex: 1"},
        {Phase::FailGenErr, 0, nullptr},  // the same failure again: no new box
        {Phase::FailGenErr, 0, nullptr},
        {Phase::FailNoSuchName, 1, "SNMP Error\n\nStatus: 2\nIndex: 3"},  // a new failure is news
        {Phase::Answer, 0, nullptr},
        {Phase::FailNoSuchName, 1, "SNMP Error\n\nStatus: 2\nIndex: 3"},  // back after a clean tick
        {Phase::Silent, 1, "SNMP Error\n\nStatus: 5\nIndex: 0"},          // no answer at all
        {Phase::Silent, 0, nullptr},
    };
    int tickNumber = 0;
    for (const Tick& t : ticks) {
        SCOPED_TRACE(++tickNumber);
        phase = t.phase;
        const int before = int(prompt.texts.size());
        const int getsBefore = counterGets;
        const std::vector<InterfaceCounters> interfaces = snmp.QueryInterfaces();
        ASSERT_EQ(int(prompt.texts.size()) - before, t.newReports);
        if (t.report) {
            EXPECT_EQ(prompt.texts.back(), QString::fromLatin1(t.report));
        }
        if (t.phase != Phase::Silent) {  // ifNumber's 2^31 - 1 is no bound: the walk's 3 are
            EXPECT_EQ(counterGets - getsBefore, int(kListedInterfaces));
        }
        if (t.phase == Phase::Answer) {
            ASSERT_EQ(interfaces.size(), std::size_t(kListedInterfaces));
            EXPECT_EQ(interfaces[2].index, 3u);
            EXPECT_EQ(interfaces[2].received, 3000u);
        } else {
            EXPECT_TRUE(interfaces.empty());
        }
    }
    SetPromptService(nullptr);
}

TEST(SnmpReports, AnAgentThatCannotBeWalkedIsAskedForNoInterface)
{
    // ifNumber claims 2^31 - 1 interfaces and every other request fails: no
    // interface is listed, so none is asked for; the failed walk is reported
    // once.
    std::atomic<int> counterGets{0};
    ScriptedSnmpAgent agent([&](const SnmpRequest& r) -> std::optional<SnmpResponse> {
        if (r.pduType == 0xA0 && r.names.at(0) == kIfNumber)
            return SnmpResponse{0, 0, {{kIfNumber, ber::Integer(kClaimedInterfaces)}}};
        if (!IsIfIndexWalk(r))
            ++counterGets;
        return SnmpResponse{5, 1, {}};
    });
    ASSERT_TRUE(agent.ok());
    RecordingPrompt prompt;
    SetPromptService(&prompt);
    // Far above an answer's time on a busy machine; only the silent ticks wait it out.
    CSnmpAgent snmp({agent.Peer(), {}, std::chrono::milliseconds(2000), 0});
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_TRUE(snmp.QueryInterfaces().empty());
    EXPECT_EQ(counterGets, 0);
    EXPECT_EQ(prompt.texts, QStringList{"SNMP Error\n\nStatus: 5\nIndex: 1"});
    EXPECT_EQ(agent.Requests(), 3 * 2);  // per tick: ifNumber and one GETNEXT
    SetPromptService(nullptr);
}

}  // namespace
