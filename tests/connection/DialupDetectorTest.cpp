/*
 * Checks CDialupDetector against fake sysfs trees. A table of link sets drives IsConnected, with
 * and without a speed pointer, and a separate test pins down the number parser. Named pipes put in
 * place of attribute files show that neither the detector nor the vantrelctl dialup command
 * blocks. The command runs as a child process, found through VANTRELCTL, with VANTREL_SYSFS_ROOT
 * pointing it at the fixture, and its text output, JSON output and exit codes are compared.
 */
#include "monitor/CDialupDetector.h"

#include "HostileFiles.h"
#include "QtPrinters.h"
#include "SysfsFixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>
#include <vector>

using vantrel::CDialupDetector;

namespace {

// One table row: the links written into the fake tree, and the state and summed rate that
// IsConnected must report for them.
struct DetectorCase {
    const char* what;
    std::vector<FakeLink> links;
    bool connected;
    std::uint32_t speed;  // bits per second
};

// Lets gtest print a failing row by its description rather than as raw bytes.
void PrintTo(const DetectorCase& c, std::ostream* os)
{
    *os << c.what;
}

class DetectorTable : public testing::TestWithParam<DetectorCase> {};

TEST_P(DetectorTable, StateAndSummedRate)
{
    const DetectorCase& c = GetParam();
    SysfsFixture sysfs({});
    for (const FakeLink& link : c.links)
        sysfs.Add(link);
    const CDialupDetector detector(sysfs.Root());

    // Starts at a value no row expects, so each row proves that IsConnected writes the speed,
    // including the 0 of an offline tree.
    std::uint32_t speed = 12345;
    EXPECT_EQ(detector.IsConnected(&speed), c.connected);
    EXPECT_EQ(speed, c.speed);
    // The speed pointer is optional, and the state must not depend on whether a rate is asked for.
    EXPECT_EQ(detector.IsConnected(), c.connected) << "without a speed";
}

// With a null speed no speed file is written, so this link counts as connected but adds no rate.
const FakeLink kPppNoSpeed{"ppp0", "512\n", kPppFlags, "unknown\n", nullptr};

// Speeds are read as megabits per second and scaled by 1000000, so 2 and 50 sum to 52000000. Two
// links of 4000 each would give 8000000000, above the uint32 maximum of 4294967295, so the sum
// stops at that maximum.
INSTANTIATE_TEST_SUITE_P(
    Sysfs, DetectorTable,
    testing::Values(
        DetectorCase{"no dial-up link", {kLoopback, kEthernet}, false, 0},
        DetectorCase{"one mobile link with a speed",
                     {kLoopback, {"wwan0", "519\n", "0x10d1\n", "up\n", "150\n"}}, true,
                     150000000},
        DetectorCase{"two links sum their rates",
                     {{"ppp0", "512\n", kPppFlags, "unknown\n", "2\n"},
                      {"wwan0", "519\n", "0x10d1\n", "unknown\n", "50\n"}},
                     true, 52000000},
        DetectorCase{"a link that is down",
                     {{"ppp0", "512\n", "0x1090\n", "down\n", "2\n"}}, false, 0},
        DetectorCase{"up and running, but operstate down",
                     {{"ppp0", "512\n", kPppFlags, "down\n", "2\n"}}, false, 0},
        DetectorCase{"up but not running",
                     {{"ppp0", "512\n", "0x1091\n", "unknown\n", "2\n"}}, false, 0},
        DetectorCase{"no speed file: connected, adds nothing",
                     {kPppNoSpeed, {"wwan0", "519\n", "0x10d1\n", "up\n", "7\n"}}, true,
                     7000000},
        DetectorCase{"speed -1 (unknown) adds nothing",
                     {{"ppp0", "512\n", kPppFlags, "unknown\n", "-1\n"}}, true, 0},
        DetectorCase{"Ethernet with a speed is not dial-up", {kEthernet}, false, 0},
        DetectorCase{"rates saturate instead of wrapping",
                     {{"ppp0", "512\n", kPppFlags, "up\n", "4000\n"},
                      {"ppp1", "512\n", kPppFlags, "up\n", "4000\n"}},
                     true, std::numeric_limits<std::uint32_t>::max()},
        DetectorCase{"unreadable type, flags or operstate",
                     {{"ppp0", nullptr, kPppFlags, "unknown\n", "1\n"},
                      {"ppp1", "512\n", nullptr, "unknown\n", "1\n"},
                      {"ppp2", "512\n", kPppFlags, nullptr, "1\n"}},
                     true, 1000000},
        DetectorCase{"malformed attributes",
                     {{"ppp0", "ppp\n", kPppFlags, "unknown\n", "1\n"},
                      {"ppp1", "512\n", "up\n", "unknown\n", "1\n"},
                      {"ppp2", "512\n", kPppFlags, "unknown\n", "12abc\n"}},
                     true, 0},
        DetectorCase{"an oversized speed file is ignored",
                     {{"ppp0", "512\n", kPppFlags, "unknown\n",
                       "1000000000000000000000000000000000000000000000000000000000000000000000"}},
                     true, 0}),
    [](const testing::TestParamInfo<DetectorCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the description becomes an underscore.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(DialupDetector, MissingSysfsFolderIsNotConnected)
{
    // A root with no class/net folder reads as not connected, and the speed is still reset from 1
    // to 0.
    const CDialupDetector detector(QStringLiteral("/nonexistent-sysfs"));
    std::uint32_t speed = 1;
    EXPECT_FALSE(detector.IsConnected(&speed));
    EXPECT_EQ(speed, 0u);
}

TEST(DialupDetector, SysfsNumbers)
{
    struct Case {
        const char* text;
        bool hex;
        std::optional<std::int64_t> value;
    };
    // ParseNumber returns nullopt for anything but a whole number. Whitespace around the number is
    // trimmed, but inner spaces, signs, trailing letters, a missing or unexpected 0x prefix and
    // values above the int64 maximum all fail.
    const Case cases[] = {
        {"512\n", false, 512},
        {" 0x10d1 \n", true, 0x10d1},
        {"0X1", true, 1},
        {"", false, std::nullopt},           // truncated: empty file
        {"0x", true, std::nullopt},          // truncated: prefix only
        {"-1\n", false, std::nullopt},       // signs are not numbers here
        {"12abc", false, std::nullopt},
        {"1 2", false, std::nullopt},
        {"0x10d1", false, std::nullopt},     // hex where decimal is due
        {"10d1", true, std::nullopt},        // hex without its prefix
        {"9223372036854775807", false, 9223372036854775807LL},
        {"9223372036854775808", false, std::nullopt},  // 2^63 does not fit
        {"0x10000000000000000", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDialupDetector::ParseNumber(c.text, c.hex), c.value) << '"' << c.text << '"';
}

TEST(DialupDetector, NamedPipesInPlaceOfAttributesDoNotBlock)
{
    // A named pipe in place of the `speed` of a connected PPP link and of the
    // `type` of another link: each reads as unreadable, at once.
    SysfsFixture sysfs({kLoopback, kEthernet, {"ppp0", "512\n", kPppFlags, "unknown\n", "56\n"}});
    // Neither FIFO has a writer, so a plain blocking open for reading would wait forever; the call
    // is given 10 seconds.
    const QString speed = sysfs.Root() + "/class/net/ppp0/speed";
    const QString type = sysfs.Root() + "/class/net/eth0/type";
    ASSERT_TRUE(QFile::remove(speed) && QFile::remove(type));
    ASSERT_TRUE(vantrel::test::MakeFifo(speed) && vantrel::test::MakeFifo(type));

    bool connected = false;
    std::uint32_t rate = 1;
    ASSERT_TRUE(vantrel::test::FinishesWithin(std::chrono::seconds(10), [&] {
        connected = CDialupDetector(sysfs.Root()).IsConnected(&rate);
    }, {speed, type}));
    // ppp0 stays connected because its type, flags and operstate are still regular files; its
    // unreadable speed only adds nothing to the rate.
    EXPECT_TRUE(connected);
    EXPECT_EQ(rate, 0u);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTREL_SYSFS_ROOT", sysfs.Root());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("VANTRELCTL"), QStringList{"dialup"});
    const bool finished = p.waitForFinished(30000);
    // A hung child is killed before the assertion fails, so it does not outlive the test.
    if (!finished)
        p.kill();
    ASSERT_TRUE(finished) << "vantrelctl dialup hung on a named pipe";
    EXPECT_EQ(p.readAllStandardOutput(), "connected, 0 bits per second\n");
}

// vantrelctl dialup reads the same detector, moved by VANTREL_SYSFS_ROOT.
TEST(DialupCommand, PrintsStateAsJsonAndText)
{
    // ppp0 has no speed file and wwan0 reports 3, so the command prints 3000000 bits per second.
    const SysfsFixture connected({kLoopback, kEthernet, kPppNoSpeed,
                                  {"wwan0", "519\n", "0x10d1\n", "up\n", "3\n"}});
    const SysfsFixture offline({kLoopback, kEthernet});
    struct Case {
        const SysfsFixture* sysfs;
        QStringList args;
        QByteArray output;
        int exitCode;
    };
    // The last row shows that --verbose is rejected, with nothing on stdout and exit code 2.
    const Case cases[] = {
        {&connected, {"--json"}, "{\"connected\": true, \"speed\": 3000000}\n", 0},
        {&connected, {}, "connected, 3000000 bits per second\n", 0},
        {&offline, {"--json"}, "{\"connected\": false, \"speed\": 0}\n", 0},
        {&offline, {}, "not connected\n", 0},
        {&connected, {"--verbose"}, "", 2},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VANTREL_SYSFS_ROOT", c.sysfs->Root());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("VANTRELCTL"), QStringList{"dialup"} + c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.readAllStandardOutput(), c.output) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
    }

    // A root that does not exist is an error, not "not connected".
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTREL_SYSFS_ROOT", "/nonexistent-sysfs");
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("VANTRELCTL"), QStringList{"dialup"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Unlike the detector, which only returns false, the command treats a missing root as an
    // error: exit code 1, empty stdout, and a stderr message naming the class/net path it tried.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardOutput(), "");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("/nonexistent-sysfs/class/net")) << err.toStdString();
}

}  // namespace
