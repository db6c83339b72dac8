// A tick reuses the last walk's connection rows while the TCP counters stay
// the same. Over a fake back end: every figure equals what a probe that walks
// every tick finds, through the changes that matter. And the reader of the
// counters' file, with broken files.
#include "FakeMib.h"
#include "QtAppEnvironment.h"
#include "QtPrinters.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/IpAddress.h"
#include "monitor/TcpActivity.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Dereferences the optional without a check, so only literals that parse as addresses may be
// passed.
quint32 A(const char* text)
{
    return *ParseAddress(QString::fromLatin1(text));
}

// An established row from local port 40000, with remote port 443 unless given, e.g. 631 for the
// loopback row.
TcpRow Row(const char* local, const char* remote, quint32 remotePort = 443)
{
    return TcpRow{kTcpStateEstablished, A(local), 40000, A(remote), remotePort};
}

// The same back end without counters: a probe over it walks every tick.
struct WalkEveryTick final : IMibProvider, IMibQuery {
    // Holds the FakeMib by reference, so the mib must outlive the probe built over this provider.
    explicit WalkEveryTick(FakeMib& m) : mib(m) {}
    // Returns itself as the query and exposes no activity counters, so the probe cannot tell a
    // quiet tick and has to walk on every one.
    IMibQuery& Open() override { return *this; }
    bool IsKernel() const override { return mib.IsKernel(); }
    std::vector<InterfaceCounters> QueryInterfaces() override { return mib.QueryInterfaces(); }
    quint32 QueryLocalAddress() override { return mib.QueryLocalAddress(); }
    bool VisitTcpRows(const std::function<void(const TcpRow&)>& visit) override { return mib.VisitTcpRows(visit); }
    FakeMib& mib;
};

// Compared field by field through the defaulted ==, so a difference in any one figure, even only
// the resolved name, fails the step.
struct Figures {
    QString user;
    bool noWebsite;
    quint32 website;
    QString websiteText;
    QString websiteName;
    bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* os)
{
    *os << f.user.toStdString() << " / " << (f.noWebsite ? "no website" : f.websiteText.toStdString()) << " "
        << f.websiteName.toStdString();
}

// Runs all three updates and then reads the figures, so both probes are compared on the same
// sequence of calls.
Figures Tick(CNetProbe& p)
{
    p.UpdateUserAddress();
    p.UpdateTotals();
    p.UpdateWebsite();
    return {p.UserAddressText(), p.NoWebsite(), p.WebsiteAddress(), p.WebsiteAddressText(), p.WebsiteName()};
}

TEST(TableSkip, FiguresEqualWalkingEveryTick)
{
    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
    FakeMib mib;
    mib.localAddress = A("192.168.1.5");
    mib.interfaces = {{1, "lo", kIfTypeSoftwareLoopback, 0, 0, true}, {2, "eth0", kIfTypeEthernet, 0, 0, true}};
    // The kernel's counters and census, kept as the kernel keeps them.
    mib.activity = TcpActivity{{1, 200, 120000, -1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0};
    // An empty census: nothing is opening and nothing is established, matching the zero counters
    // set just above.
    mib.census = TcpCensus{};
    auto resolver = std::make_shared<FakeResolver>();
    // Both probes share the one mib, ignore list and resolver, so each step's change is seen by
    // both before either ticks.
    CNetProbe skipping(ignore, std::make_unique<FakeMibRef>(mib), resolver);
    CNetProbe walking(ignore, std::make_unique<WalkEveryTick>(mib), resolver);

    // What the kernel does: any change of the table comes with segments,
    // and its connection counters move as connections open and close.
    const auto segments = [&](int n) { mib.activity->values[9] += n; };
    // Moves connections[4] and currEstab together and copies currEstab into the census; a +1
    // followed by -1 leaves both where they were.
    const auto established = [&](int delta) {
        mib.activity->connections[4] += delta;
        mib.activity->currEstab += delta;
        mib.census->established = std::size_t(mib.activity->currEstab);
    };
    // Only connections[0] moves, so a step that opens and closes a connection still changes a
    // counter the probe compares.
    const auto activeOpen = [&] { ++mib.activity->connections[0]; };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool walks;          // the skipping probe must walk
        const char* website;  // expected, "0.0.0.0" for none
    };
    const std::vector<Step> steps = {
        {"first tick", [] {}, true, "0.0.0.0"},
        {"nothing happened", [] {}, false, "0.0.0.0"},
        {"a connection opens",
         [&] {
             mib.rows = {Row("192.168.1.5", "93.184.216.34")};
             activeOpen();
             established(+1);
             segments(3);
         },
         true, "93.184.216.34"},
        {"idle with the connection open", [] {}, false, "93.184.216.34"},
        {"data flows on it", [&] { segments(40); }, false, "93.184.216.34"},
        {"a second connection is opening as data flows",
         [&] {
             activeOpen();
             // An opening connection could come up later without moving the connection counters,
             // so the census keeps it in view and this tick must walk.
             mib.census->opening = 1;
             segments(41);
         },
         true, "93.184.216.34"},
        {"it comes up as the first one closes",
         [&] {
             // currEstab nets to zero here and only segments and the census move, yet a walk is
             // expected because the last census still had a connection opening.
             mib.rows = {Row("192.168.1.5", "151.101.1.69")};
             mib.census->opening = 0;
             established(+1);
             established(-1);
             segments(7);
         },
         true, "151.101.1.69"},
        {"a failed attempt, and a walk that counts other than the kernel",
         [&] {
             activeOpen();
             ++mib.activity->connections[2];
             // The census now says 5 while currEstab is 1; because of that disagreement the next
             // step walks too, although only segments move there.
             mib.census->established = 5;
             segments(9);
         },
         true, "151.101.1.69"},
        {"data flows after that walk", [&] { segments(40); }, true, "151.101.1.69"},
        {"the first one is back",
         [&] {
             mib.rows = {Row("192.168.1.5", "93.184.216.34")};
             activeOpen();
             established(+1);
             established(-1);
             segments(4);
         },
         true, "93.184.216.34"},
        {"a connection made and closed between ticks",
         [&] {
             activeOpen();
             established(+1);
             established(-1);
             segments(9);
         },
         true, "93.184.216.34"},
        {"loopback traffic only",
         [&] {
             mib.rows.insert(mib.rows.begin(), Row("127.0.0.1", "127.0.0.1", 631));
             activeOpen();
             established(+1);
             mib.interfaces[0].sent += 4096;
             mib.interfaces[0].received += 4096;
             segments(6);
         },
         true, "93.184.216.34"},
        {"the website is ignored", [&] { ignore.AddIgnoredAddress(A("93.184.216.34")); }, false, "0.0.0.0"},
        {"and no longer", [&] { ignore.RemoveIgnoredAddress(A("93.184.216.34")); }, false, "93.184.216.34"},
        {"a new address on the website's /24", [&] { mib.localAddress = A("93.184.216.7"); }, false, "0.0.0.0"},
        {"the address goes back", [&] { mib.localAddress = A("192.168.1.5"); }, false, "93.184.216.34"},
        {"a second connection, later in the table",
         [&] {
             mib.rows.push_back(Row("192.168.1.5", "151.101.1.69"));
             activeOpen();
             established(+1);
             segments(3);
         },
         true, "151.101.1.69"},
        {"it closes",
         [&] {
             mib.rows.pop_back();
             established(-1);
             segments(4);
         },
         true, "93.184.216.34"},
        {"the table cannot be read",
         [&] {
             mib.tableReadable = false;
             activeOpen();
             segments(1);
         },
         true, "93.184.216.34"},
        {"nothing happened after the failure", [] {}, true, "93.184.216.34"},
        {"readable again", [&] { mib.tableReadable = true; }, true, "93.184.216.34"},
    };
    // The change is applied before the walk count is taken, and the skipping probe ticks before
    // the walking one.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const quint64 walksBefore = skipping.TableWalks();
        const Figures got = Tick(skipping);
        EXPECT_EQ(got, Tick(walking));
        EXPECT_EQ(got.websiteText, QLatin1String(step.website));
        // Exactly one walk where the step says it walks and none otherwise; two walks in one tick
        // would also fail.
        EXPECT_EQ(skipping.TableWalks() - walksBefore, step.walks ? 1u : 0u);
    }
    // The reference probe walks once per step, whatever the step changed.
    EXPECT_EQ(walking.TableWalks(), steps.size());
}

TEST(TableSkip, WithoutCountersEveryTickWalks)
{
    QTemporaryDir dir;
    CIpIgnoreList ignore{dir.filePath("ipignore.dat")};
    for (const bool kernel : {true, false}) {
        // kernel is true: there are no counters at all; kernel is false: counters are present but
        // belong to SNMP and are ignored. Either way, 3 ticks give 3 walks.
        FakeMib mib;  // no counters, as through SNMP
        mib.kernel = kernel;
        mib.activity = kernel ? std::nullopt : std::optional(TcpActivity{{1}});  // SNMP: ignored
        CNetProbe probe(ignore, std::make_unique<FakeMibRef>(mib), std::make_shared<FakeResolver>());
        for (int i = 0; i < 3; ++i)
            Tick(probe);
        EXPECT_EQ(mib.walks.load(), 3) << (kernel ? "kernel" : "snmp");
    }
}

// --- the counters' file --------------------------------------------------------------

constexpr char kSnmp[] =
    "Ip: Forwarding DefaultTTL InReceives\n"
    "Ip: 1 64 123\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab "
    "InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
    "Tcp: 1 200 120000 -1 33190 32927 248 190 3 679890 678540 588 0 419 0\n"
    "Udp: InDatagrams NoPorts\n"
    "Udp: 5 6\n";

// Passes the bytes as a span of exactly text.size() chars, with no terminator counted, so embedded
// or trailing bytes reach the parser as they are.
std::optional<TcpActivity> Parse(const QByteArray& text, QString* error = nullptr)
{
    return ParseTcpActivity(std::span<const char>(text.constData(), std::size_t(text.size())), error);
}

TEST(TcpActivityFile, ReadsTheTcpValues)
{
    const auto a = Parse(kSnmp);
    ASSERT_TRUE(a);
    // 15 names on the Tcp line give 15 values; values[3] = -1 shows that negative values are read
    // too.
    ASSERT_EQ(a->values.size(), 15u);
    EXPECT_EQ(a->values[3], -1);       // MaxConn
    EXPECT_EQ(a->values[8], 3);        // CurrEstab
    EXPECT_EQ(a->values[9], 679890);   // InSegs
}

TEST(TcpActivityFile, BrokenTextIsRefusedWithAReason)
{
    const QByteArray full(kSnmp);
    // Everything up to the Tcp values line, so the text ends right after the Tcp names.
    const QByteArray tcpNames = full.left(full.indexOf("Tcp: 1 "));
    struct Case {
        const char* what;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"empty", "", "no Tcp: line"},
        {"cut after the names", tcpNames, "without values"},
        {"cut inside the values", full.left(full.indexOf(" 588")), "names but"},
        {"a value that is no number", QByteArray(full).replace(" 679890 ", " 67x890 "), "not a number"},
        {"no InSegs counter", QByteArray(full).replace("InSegs", "InSegz"), "no InSegs"},
        {"binary noise", QByteArray(4096, '\xff'), "no Tcp: line"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(Parse(c.text, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
    }
}

TEST(TcpActivityFile, ReadsOnlyBoundedRegularFiles)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("snmp");
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kSnmp);
    }
    EXPECT_TRUE(ReadTcpActivity(QFile::encodeName(good).constData()));

    const QString big = dir.filePath("big");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // kMaxSnmpFileBytes newlines plus the content put the file past the limit by the length of
        // kSnmp, although a Tcp block is still present.
        f.write(QByteArray(kMaxSnmpFileBytes, '\n'));
        f.write(kSnmp);
    }
    QString error;
    EXPECT_FALSE(ReadTcpActivity(QFile::encodeName(big).constData(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("larger than"))) << error.toStdString();

    // A FIFO in the file's place: refused at once, never waited on.
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    // A FIFO has no writer here, so opening it for a blocking read would hang; the check has to
    // refuse it before reading.
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    EXPECT_FALSE(ReadTcpActivity(fifo.constData(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << error.toStdString();

    // Only the failure is checked here; the reason text is not.
    EXPECT_FALSE(ReadTcpActivity(QFile::encodeName(dir.filePath("missing")).constData(), &error));

    // The machine's own file reads.
    EXPECT_TRUE(ReadTcpActivity("/proc/thread-self/net/snmp", &error)) << error.toStdString();
}

}  // namespace
