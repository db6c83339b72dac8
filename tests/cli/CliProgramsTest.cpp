// vantrelctl maps only Qt Core for the subcommands it runs itself; the others
// run in helper programs it executes in their place, and look the same from
// outside: same help, same messages, nothing of Qt's own on standard error.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits for a started process (30 s at most) and collects what it said.
Result Finish(QProcess& p)
{
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Result Vantrelctl(const QStringList& args, const QProcessEnvironment& env, const QString& dir = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(QString::fromLatin1(VANTRELCTL), args);
    return Finish(p);
}

// vantrelctl with its standard output sent by the shell to `redirect`:
// ">/dev/full" (every write fails with ENOSPC) or ">&-" (closed: EBADF).
Result VantrelctlRedirected(const QStringList& args, const QString& redirect, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/bin/sh"),
            QStringList{"-c", "exec \"$0\" \"$@\" " + redirect, QString::fromLatin1(VANTRELCTL)} + args);
    return Finish(p);
}

// The libraries the dynamic loader maps for a command, from its own trace
// (LD_DEBUG=libs: one "find library=NAME" line per library it looks up).
QStringList LoadedLibraries(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_DEBUG", "libs");
    const Result r = Vantrelctl(args, env);
    QStringList libraries;
    for (const QString& line : r.err.split('\n')) {
        const qsizetype at = line.indexOf("find library=");
        if (at >= 0)
            libraries << line.mid(at + 13).section(' ', 0, 0).section(';', 0, 0);
    }
    return libraries;
}

TEST(CliPrograms, CommandsOfVantrelctlItselfMapQtCoreAndNoOtherQtOrNetworkLibrary)
{
    for (const QStringList& args : {QStringList{"hops", "--help"}, QStringList{"trace", "--help"},
                                    QStringList{"whois", "--help"}, QStringList{"dialup"},
                                    QStringList{"ignore", "list"}, QStringList{"--help"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const QStringList libraries = LoadedLibraries(args);
        EXPECT_TRUE(libraries.contains("libQt6Core.so.6")) << libraries.join(' ').toStdString();
        for (const char* heavy : {"libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6Network.so.6",
                                  "libQt6DBus.so.6", "libcurl.so.4", "libnetsnmp.so.40", "libjpeg.so.62"})
            EXPECT_FALSE(libraries.contains(heavy)) << heavy;
    }
}

TEST(CliPrograms, OnlyTheGraphicsHelperMapsQtGuiAndNoHelperLoadsThePlatformPlugin)
{
    // `report --help` runs in the graphics helper, `speedtest --help` in the
    // services helper (which maps Qt Gui only as long as vantrel_core's open-file
    // service needs it: see the report).
    const QStringList report = LoadedLibraries({"report", "--help"});
    EXPECT_TRUE(report.contains("libQt6Gui.so.6")) << report.join(' ').toStdString();
    // libjpeg loads when a report's graph is encoded, not before.
    EXPECT_FALSE(report.contains("libjpeg.so.62"));
    EXPECT_FALSE(report.contains("libcurl.so.4"));
    EXPECT_FALSE(report.contains("libnetsnmp.so.40"));
    const QStringList services = LoadedLibraries({"speedtest", "--help"});
    // HTTP runs in vantrel-http, SNMP loads when an SNMP back end is made.
    EXPECT_FALSE(services.contains("libcurl.so.4")) << services.join(' ').toStdString();
    EXPECT_FALSE(services.contains("libnetsnmp.so.40"));
    EXPECT_FALSE(services.contains("libjpeg.so.62"));
    for (const QStringList* list : {&report, &services})
        for (const QString& library : *list)
            EXPECT_FALSE(library.startsWith("libqoffscreen") || library.startsWith("libqxcb")) << library.toStdString();
}

TEST(CliPrograms, HelperCommandsAreListedAndAnswerAsVantrelctl)
{
    const Result help = Vantrelctl({"--help"}, QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(help.exitCode, 0);
    for (const char* name : {"stats", "speedtest", "timesync", "report", "gif-frames"}) {
        SCOPED_TRACE(name);
        const Result own = Vantrelctl({name, "--help"}, QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
        // "Usage: vantrelctl NAME ...", then the summary: the same two texts as
        // in the list of vantrelctl --help.
        const QStringList lines = own.out.split('\n');
        ASSERT_GE(lines.size(), 2);
        ASSERT_TRUE(lines[0].startsWith(QStringLiteral("Usage: vantrelctl %1").arg(name))) << lines[0].toStdString();
        const QString usage = lines[0].mid(QStringLiteral("Usage: vantrelctl ").size());
        const QRegularExpression row("^  " + QRegularExpression::escape(usage) + " +" +
                                     QRegularExpression::escape(lines[1]) + "$",
                                     QRegularExpression::MultilineOption);
        EXPECT_TRUE(row.match(help.out).hasMatch()) << help.out.toStdString();
    }
    // The helper gets the options that may stand before the command.
    const Result stats = Vantrelctl({"--data-folder", "stats", "--count", "x"}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(stats.exitCode, 2);
    EXPECT_EQ(stats.err, "vantrelctl: --count needs a positive number\n");
}

// What nobody could read is no success: each command that writes to standard
// output, in vantrelctl itself and in each helper, says so and exits 1.
TEST(CliPrograms, ACommandWhoseOutputIsLostFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ASSERT_EQ(Vantrelctl({"ignore", "add", "10.0.0.7"}, env, dir.path()).exitCode, 0);  // something to list
    const QList<QStringList> commands = {
        {"ignore", "list"}, {"ignore", "add", "10.0.0.7"},  // "already in the ignore list"
        {"dialup"},         {"dialup", "--json"},
        {"--help"},         {"--version"},
        {"ignore", "--help"}, {"stats", "--help"}, {"report", "--help"}};
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        ASSERT_EQ(Vantrelctl(args, env, dir.path()).exitCode, 0);
        for (const QString& redirect : {QStringLiteral(">/dev/full"), QStringLiteral(">&-")}) {
            SCOPED_TRACE(redirect.toStdString());
            const Result r = VantrelctlRedirected(args, redirect, dir.path());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.startsWith("vantrelctl: The result could not be written to standard output: "))
                << r.err.toStdString();
            // A helper finds the descriptor vantrelctl held on /dev/null for
            // it, where a write fails as it would on a closed one.
            EXPECT_TRUE(redirect == ">&-" ? r.err.contains("closed") || r.err.contains("Bad file descriptor")
                                          : r.err.contains("No space left"))
                << r.err.toStdString();
        }
    }
    // A command that had nothing to say has lost nothing.
    EXPECT_EQ(VantrelctlRedirected({"ignore", "remove", "10.0.0.7"}, ">&-", dir.path()).exitCode, 0);
}

// A script that reads a --json command's output gets one object when the
// command fails too: {"outcome": "failed", "reason": ...}, the reason being
// the message on standard error.
TEST(CliPrograms, AJsonCommandThatFailsPrintsItsOutcomeAndReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: setpriv --bounding-set and unshare -n";
    const QString ctl = QString::fromLatin1(VANTRELCTL);
    struct Case {
        const char* what;
        QString program;
        QStringList args;
        QStringList env;  // NAME=value added
    };
    const Case cases[] = {
        {"dialup without sysfs", ctl, {"dialup", "--json"}, {"VANTREL_SYSFS_ROOT=/nonexistent/vantrel-test"}},
        // No raw socket without CAP_NET_RAW, which leaves the bounding set
        // and so root's capabilities too.
        {"trace without a socket", "setpriv",
         {"--bounding-set", "-net_raw", "--", ctl, "trace", "127.0.0.1", "--probe", "raw", "--json"}, {}},
        // A network namespace of its own, with no way out: no name resolves.
        {"trace to a name that does not resolve", "unshare", {"-n", ctl, "trace", "nosuch.invalid", "--json"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& e : c.env)
            env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(c.program, c.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << p.errorString().toStdString();
        const QByteArray out = p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        EXPECT_EQ(o.keys(), (QStringList{"outcome", "reason"})) << out.toStdString();
        EXPECT_EQ(o.value("outcome").toString(), "failed");
        EXPECT_FALSE(o.value("reason").toString().isEmpty());
        EXPECT_TRUE(err.endsWith(": " + o.value("reason").toString() + "\n")) << err.toStdString();
    }
}

TEST(CliPrograms, ReportPrintsNothingOfQtsOwnWithoutARuntimeFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // No results yet: the report's own message and nothing else.
    const Result r = Vantrelctl({"report", "--no-open"}, env, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("vantrelctl: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("at least 2 times")) << r.err.toStdString();
}

}  // namespace
