// vantrelctl whois and timesync, run as a user would, against scripted servers
// on 127.0.0.1. timesync runs with --dry-run only: no test sets the clock.
#include "QtPrinters.h"
#include "ScriptedServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

using namespace vantrel::test;

namespace {

using Reply = ScriptedServer::Reply;

// Holds what RunProgram returns: code stays -1 when the process did not exit normally, for example
// after a crash or after being killed on timeout, and out and err are its standard output and
// error decoded as UTF-8.
struct Result {
    int code = -1;
    QString out, err;
};

// Runs `program` with `args`, with `extraEnv` ("NAME=value") added.
Result RunProgram(const QString& program, const QStringList& args, const QStringList& extraEnv = {})
{
    QProcess p;
    // When no extra variables are given, the child simply inherits this test's environment.
    if (!extraEnv.isEmpty()) {
        // Starts from the full system environment so the added entries extend it instead of
        // replacing it; section splits at the first '=', so "A=b=c" sets A to "b=c".
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& e : extraEnv)
            env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    // A program still running after 20 seconds is killed and given 2 more seconds, so a hang fails
    // its test with code -1 instead of stalling the suite.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    // The exit code counts only for a normal exit; a crash or a kill reports -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Result Ctl(const QStringList& args)
{
    // VANTRELCTL is a compile-time macro holding the binary's path as a Latin-1 string.
    return RunProgram(QString::fromLatin1(VANTRELCTL), args);
}

// vantrelctl with its standard output sent by the shell to `redirect`
// (">/dev/full", ">&-").
Result CtlRedirected(const QStringList& args, const QString& redirect)
{
    // Each argument is wrapped in single quotes so the shell passes it as one word.
    QStringList quoted;
    for (const QString& a : args)
        quoted.append(QLatin1Char('\'') + a + QLatin1Char('\''));
    // exec replaces the shell with vantrelctl, so the reported exit code is vantrelctl's own;
    // ">/dev/full" makes every write fail with no space left, and ">&-" starts it with standard
    // output closed.
    return RunProgram(QStringLiteral("/bin/sh"),
               {"-c", QStringLiteral("exec '%1' %2 %3").arg(QString::fromLatin1(VANTRELCTL), quoted.join(u' '), redirect)});
}

std::int64_t NowSeconds()
{
    // Whole seconds since 1970 by the system clock, truncated toward zero.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A Time Protocol server whose clock is `skew` seconds off this machine's.
ScriptedServer::Handler SkewedBy(std::int64_t skew)
{
    return [skew](const std::string&) {
        // The Time Protocol counts seconds from 1900, 2208988800 seconds before 1970; the sum is
        // cut to 32 bits, so with skew 100 the value is now + 100 + 2208988800 modulo 2^32.
        const auto v = static_cast<std::uint32_t>(std::uint64_t(NowSeconds() + skew) + 2208988800u);
        // The four bytes go most significant first, in network order.
        return Reply{{std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}}};
    };
}

TEST(CtlWhoIs, PrintsTheAnswerForTheDomainAsTyped)
{
    ScriptedServer server(
        [](const std::string& line) {
            // The whole received line, CRLF included, is compared, so this only matches if
            // vantrelctl sends the domain with its case unchanged.
            if (line == "www.Example.co.uk\r\n")
                return Reply{{"Header\nRegistrant:\n  Example Owner\n"}};
            return Reply{{"No match\n"}};
        },
        true);
    const QString address = QString::fromStdString(server.Address());
    Result r = Ctl({"whois", "www.Example.co.uk", "--server", address});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Registrant:\n  Example Owner\n"));

    // No server listens on this port, so the query fails: exit 1, nothing on standard output, and
    // the domain quoted in the error.
    r = Ctl({"whois", "example.com", "--server", QStringLiteral("127.0.0.1:%1").arg(RefusingPort())});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.contains(QStringLiteral("Could not run query for \"example.com\""))) << r.err.toStdString();

    // Usage errors exit with 2: no domain, two domains, or --server with no value.
    EXPECT_EQ(Ctl({"whois"}).code, 2);
    EXPECT_EQ(Ctl({"whois", "a.example", "b.example"}).code, 2);
    EXPECT_EQ(Ctl({"whois", "a.example", "--server"}).code, 2);
}

TEST(CtlWhoIs, FailuresAfterAnAnswerShowItAndFail)
{
    // The handle "EXAMPLE-DOM" in this list makes vantrelctl send a second query, which the server
    // answers with nothing.
    const std::string list =
        "Aborting search 2 records found .....\n"
        "Example Holdings (EXAMPLE-DOM)            EXAMPLE.COM\n"
        "To single out one record, look it up with \"!xxx\", where xxx is the\n";
    ScriptedServer server(
        [&](const std::string& line) {
            if (line == "example.com\r\n")
                return Reply{{list}};
            // A list whose handle holds control characters: ESC, BEL, tab and
            // the C1 CSI (U+009B).
            if (line == "ctl.example\r\n")
                return Reply{{"Aborting search 2 records found .....\n"
                              "Evil Holdings (EVIL\x1b]0;owned\x07\t\xc2\x9b" "2J-DOM)   CTL.EXAMPLE\n"
                              "To single out one record, look it up with \"!xxx\", where xxx is the\n"}};
            if (line == "escape.example\r\n")
                return Reply{{"Domain:\x1b]0;owned\x07 ESCAPE\x1b[2J\r\xc2\x9b\nStatus:\tok\n"}};
            // An empty reply means the connection closes without a single byte.
            return Reply{{}};  // closed without an answer
        },
        true);
    const QString address = QString::fromStdString(server.Address());

    // The referral's second query gets nothing: the list, then the failure.
    Result r = Ctl({"whois", "example.com", "--server", address});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QString::fromStdString(list));
    EXPECT_EQ(r.err, QStringLiteral("vantrelctl: Could not run query for \"example-dom\": "
                                    "The WhoIs server closed the connection without an answer.\n"));

    // A failure on the first query leaves standard output empty and puts only the reason on
    // standard error.
    r = Ctl({"whois", "empty.example", "--server", address});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QStringLiteral("vantrelctl: The WhoIs server closed the connection without an answer.\n"));

    // Nor do they through the failure, which names the server's handle and
    // stays one line.
    r = Ctl({"whois", "ctl.example", "--server", address});
    EXPECT_EQ(r.code, 1);
    // In the handle every control character, tab included, becomes U+FFFD, and the handle is
    // lower-cased ("2J" reads "2j"), so the error stays on one line.
    EXPECT_EQ(r.err, QStringLiteral("vantrelctl: Could not run query for \"evil\uFFFD]0;owned\uFFFD\uFFFD\uFFFD2j-dom\": "
                                    "The WhoIs server closed the connection without an answer.\n"));

    // A server's control characters never reach the terminal.
    r = Ctl({"whois", "escape.example", "--server", address});
    // Control characters in the answer are replaced rather than rejected, so the query still
    // succeeds; tab and newline are kept.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // ESC, BEL, a lone CR and the C1 CSI (U+009B).
    EXPECT_EQ(r.out, QStringLiteral("Domain:\uFFFD]0;owned\uFFFD ESCAPE\uFFFD[2J\uFFFD\uFFFD\nStatus:\tok\n"));

    // Both redirects make writing standard output fail; the command must then exit 1 and say so
    // instead of reporting success.
    for (const QString& redirect : {QStringLiteral(">/dev/full"), QStringLiteral(">&-")}) {
        r = CtlRedirected({"whois", "escape.example", "--server", address}, redirect);
        EXPECT_EQ(r.code, 1) << redirect.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("could not be written"))) << r.err.toStdString();
    }
}

TEST(CtlTimeSync, DryRunPrintsTheTimeAndHowFarTheClockIsOff)
{
    // One server ahead of the local clock and one behind, to check both signs.
    for (const std::int64_t skew : {std::int64_t(100), std::int64_t(-50)}) {
        ScriptedServer server(SkewedBy(skew), false);
        const QString address = QString::fromStdString(server.Address());
        Result r = Ctl({"timesync", "--server", address, "--dry-run", "--json"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // QJsonObject::keys is sorted, so this checks the exact set of fields, no more and no
        // fewer.
        EXPECT_EQ(o.keys(), (QStringList{"offset", "outcome", "seconds", "set", "time"})) << r.out.toStdString();
        EXPECT_EQ(o.value("outcome").toString(), QStringLiteral("ok"));
        // The server is `skew` seconds ahead of the local clock.
        EXPECT_NEAR(o.value("offset").toDouble(), double(skew), 2.0) << r.out.toStdString();
        // The 2-second margin covers the time between the server's answer and this check.
        EXPECT_NEAR(double(o.value("seconds").toInteger()), double(NowSeconds() + skew), 2.0);
        // The default of true makes a missing "set" field fail the check.
        EXPECT_FALSE(o.value("set").toBool(true));

        r = Ctl({"timesync", "--server", address, "--dry-run"});
        EXPECT_EQ(r.code, 0);
        // The whole output must be this single UTC line, ending in exactly one newline.
        const QRegularExpression line(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\(\\d+ seconds since 1970\\), the local clock "
            "is (\\d+\\.\\d{3}) seconds (behind|ahead), clock not set \\(dry run\\)\n$"));
        const QRegularExpressionMatch m = line.match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), double(std::llabs(skew)), 2.0);
        // A positive skew puts the server ahead, so the local clock is reported behind.
        EXPECT_EQ(m.captured(2), skew > 0 ? QStringLiteral("behind") : QStringLiteral("ahead"));
    }
}

TEST(CtlTimeSync, ATimeThatCannotBeRightFails)
{
    // A complete four-byte time, which the command must refuse as impossible while quoting the
    // received time.
    ScriptedServer server([](const std::string&) { return Reply{{std::string("\xBC\x17\xC2\x00", 4)}}; },
                          false);
    const Result r = Ctl({"timesync", "--server", QString::fromStdString(server.Address()), "--dry-run", "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("2000-01-01T00:00:00Z"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot be right"))) << r.err.toStdString();
    // --json: one object on standard output, failed, with the same reason.
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // A failed result carries only outcome and reason: no offset, time or set.
    EXPECT_EQ(o.keys(), (QStringList{"outcome", "reason"})) << r.out.toStdString();
    EXPECT_EQ(o.value("outcome").toString(), QStringLiteral("failed"));
    // The JSON reason must match standard error exactly, apart from the program prefix and the
    // trailing newline.
    EXPECT_EQ("vantrelctl: " + o.value("reason").toString() + "\n", r.err);
    // Exactly one newline: a single JSON object and nothing else on standard output.
    EXPECT_EQ(r.out.count(u'\n'), 1);
}

// Without --dry-run, run with the clock out of reach: CAP_SYS_TIME is taken
// out of the bounding set (so root loses it too) and the system bus points
// nowhere, so an attempt to set the clock can only fail, and says how.
TEST(CtlTimeSync, AStepOfMoreThanAnHourNeedsForce)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // setpriv comes from util-linux; without it the test is skipped, not failed.
    if (setpriv.isEmpty())
        GTEST_SKIP() << "needs setpriv (util-linux)";
    // Drops CAP_SYS_TIME from the bounding set; "--" ends setpriv's own options before the
    // command.
    const QStringList noClock = {"--bounding-set", "-sys_time", "--"};
    const QStringList noBus = {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vantrel-test")};
    // CAP_SYS_TIME is capability 25: make sure it is gone before going on.
    const Result caps = RunProgram(setpriv, noClock + QStringList{"/bin/grep", "CapEff", "/proc/self/status"});
    bool ok = false;
    // The status line reads "CapEff:\t<hex>"; the text after the tab is parsed as a hex mask, and
    // bit 25 must be clear.
    const qulonglong effective = caps.out.section(u'\t', 1).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok && (effective & (1ull << 25)) == 0) << caps.out.toStdString();

    // A two-hour step is over the one-hour limit, so without --force the clock must not be
    // touched.
    ScriptedServer server(SkewedBy(2 * 3600), false);
    const QString address = QString::fromStdString(server.Address());
    const QStringList ctl = noClock + QStringList{QString::fromLatin1(VANTRELCTL), "timesync", "--server", address};
    Result r = RunProgram(setpriv, ctl, noBus);
    // Exit 3 means the clock was not set; the message points to --force and, since no attempt was
    // made, does not mention clock_settime.
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--force"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("clock_settime"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("clock not set"))) << r.out.toStdString();
    r = RunProgram(setpriv, ctl + QStringList{"--json"}, noBus);
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.value("outcome").toString(), QStringLiteral("not_set")) << r.out.toStdString();
    EXPECT_EQ("vantrelctl: " + o.value("reason").toString() + "\n", r.err);
    EXPECT_TRUE(o.value("reason").toString().contains(QStringLiteral("--force"))) << r.out.toStdString();
    EXPECT_FALSE(o.value("set").toBool(true));

    // With --force the clock is set (here: tried, and refused).
    r = RunProgram(setpriv, ctl + QStringList{"--force"}, noBus);
    // With --force the step is attempted, clock_settime fails for lack of the capability, and the
    // error names that call.
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("clock_settime"))) << r.err.toStdString();
}

TEST(CtlTimeSync, AnOutputThatCannotBeWrittenFails)
{
    // A zero skew, so a failed write is the only thing that can make the command fail.
    ScriptedServer server(SkewedBy(0), false);
    const QString address = QString::fromStdString(server.Address());
    for (const QString& redirect : {QStringLiteral(">/dev/full"), QStringLiteral(">&-")}) {
        const Result r = CtlRedirected({"timesync", "--server", address, "--dry-run"}, redirect);
        EXPECT_EQ(r.code, 1) << redirect.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("could not be written"))) << r.err.toStdString();
    }
}

TEST(CtlTimeSync, NoTimeReceivedFails)
{
    // Three bytes, one short of a full time value.
    ScriptedServer shortReply([](const std::string&) { return Reply{{std::string("\xBC\x17\xC2", 3)}}; },
                              false);
    // A short reply and a refused connection must both end as "no time received".
    for (const QString& address : {QString::fromStdString(shortReply.Address()),
                                   QStringLiteral("127.0.0.1:%1").arg(RefusingPort())}) {
        const Result r = Ctl({"timesync", "--server", address, "--dry-run", "--json"});
        EXPECT_EQ(r.code, 1) << address.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("no time received"))) << r.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        EXPECT_EQ(o.value("outcome").toString(), QStringLiteral("failed")) << r.out.toStdString();
        EXPECT_EQ("vantrelctl: " + o.value("reason").toString() + "\n", r.err);
        // Without --json, standard output stays empty.
        EXPECT_EQ(Ctl({"timesync", "--server", address, "--dry-run"}).out, QString());
    }
    // An unknown option is a usage error and exits with 2.
    EXPECT_EQ(Ctl({"timesync", "--frobnicate"}).code, 2);
}

}  // namespace
