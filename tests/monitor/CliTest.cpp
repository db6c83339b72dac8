// vantrelctl stats and ignore, run as a user would, in a namespace of the
// test's own so the figures are known.
#include "HostileFiles.h"
#include "Netns.h"
#include "QtPrinters.h"
#include "core/SettingsStore.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <memory>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

// A vantrelctl that does not end within the bound is killed and reads as -2,
// never as a success.
// With `redirect` (">/dev/full", ">&-"), the shell sends its standard output
// there.
Result Ctl(const QString& folder, const QStringList& args, const std::string& netns = {},
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), const QString& redirect = {})
{
    QProcess p;
    // The working directory is where the ignore commands put ipignore.dat and ipignore6.dat unless
    // --data-folder is given, so each test's QTemporaryDir keeps its lists apart from every other
    // test's.
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(env);
    // The program path comes from the VANTRELCTL macro, and command holds the program first with
    // its arguments after it; both start branches below take the list apart again.
    QStringList command = QStringList{QString::fromLatin1(VANTRELCTL)} + args;
    if (!redirect.isEmpty())
        command = QStringList{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect} + command;
    // Without a namespace, the first entry (vantrelctl or /bin/sh) is taken off as the program.
    // With one, the whole list runs under `ip netns exec`.
    if (netns.empty())
        p.start(command.takeFirst(), command);
    else
        p.start("ip", QStringList{"netns", "exec", QString::fromStdString(netns)} + command);
    // A vantrelctl that hangs or cannot start is a failure, never an exit 0.
    if (!p.waitForFinished(20000)) {
        // ADD_FAILURE marks the test failed but lets it go on, so the caller still gets the -2
        // result and whatever output was produced.
        ADD_FAILURE() << "vantrelctl " << args.join(' ').toStdString() << " did not end: "
                      << p.errorString().toStdString();
        // The kill is followed by a bounded wait so the process is reaped and its buffered output
        // can still be read below.
        p.kill();
        p.waitForFinished(5000);
        return {-2, QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // exitCode means something only after a normal exit, so a process ended by a signal reads as
    // -1 and can never pass a check for code 0.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(Cli, IgnoreListAddRemove)
{
    QTemporaryDir dir;
    // A new folder has no list file yet, and listing it prints nothing.
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "");
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "10.0.0.1"}).code, 0);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "192.0.2.9"}).code, 0);
    QFile f(dir.filePath("ipignore.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), CIpIgnoreList::Serialize({0x0100000A, 0x090200C0}));
    f.close();
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "10.0.0.1\n192.0.2.9\n");
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "remove", "10.0.0.1"}).code, 0);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "192.0.2.9\n");

    // The address was already removed once, so a second remove must fail with a non-zero code and
    // a message that says why.
    const Result absent = Ctl(dir.path(), {"ignore", "remove", "10.0.0.1"});
    EXPECT_NE(absent.code, 0);
    EXPECT_TRUE(absent.err.contains("not in the ignore list")) << absent.err.toStdString();
    // Exit code 2 is what a malformed three-part address and an unknown subcommand both give; the
    // damaged file below gives 1 instead.
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "10.0.1"}).code, 2);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "frobnicate"}).code, 2);

    // A damaged file is reported and kept as it is.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first 20 bytes of a valid two-entry file make a truncated file that must not load as a
    // list.
    f.write(CIpIgnoreList::Serialize({1, 2}).left(20));
    f.close();
    const Result damaged = Ctl(dir.path(), {"ignore", "add", "10.0.0.2"});
    // The add fails with 1 and names the file. The size check that follows shows the damaged file
    // was left at its 20 bytes and not rewritten.
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("ipignore.dat")) << damaged.err.toStdString();
    EXPECT_EQ(QFileInfo(dir.filePath("ipignore.dat")).size(), 20);
}

TEST(Cli, IgnoreListsEachAddressOnceAndRemovesEveryCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    // Gives the whole current file, or an empty array if it cannot be opened, so each check
    // compares complete contents.
    const auto bytes = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_EQ(Ctl(dir.path(), {"ignore", "add", "10.0.0.1"}).code, 0);
    const QByteArray once = bytes();
    // The modification time taken here is compared after the loop, to show that a duplicate add
    // does not write the file at all, not just that it writes the same bytes again.
    const QFileInfo before(path);
    // Typed another way (leading zeros) it is still the same address.
    for (const char* again : {"10.0.0.1", "010.000.000.001"}) {
        const Result r = Ctl(dir.path(), {"ignore", "add", again});
        EXPECT_EQ(r.code, 0) << again;
        EXPECT_TRUE(r.out.contains("10.0.0.1 is already in the ignore list")) << r.out.toStdString();
        EXPECT_EQ(bytes(), once) << again;
    }
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime),
              before.fileTime(QFileDevice::FileModificationTime));

    // A file that holds copies (written by an older version, or by hand)
    // reads as before; remove takes every copy out, and nothing else.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file gets four entries, three of them 10.0.0.1. list prints all four in file order, so
    // loading keeps the copies.
    f.write(CIpIgnoreList::Serialize({0x0100000A, 0x090200C0, 0x0100000A, 0x0100000A}));
    f.close();
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "10.0.0.1\n192.0.2.9\n10.0.0.1\n10.0.0.1\n");
    // One remove drops all three copies and keeps 192.0.2.9. The rewritten file holds only that
    // entry's serialized form.
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "remove", "10.0.0.1"}).code, 0);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "192.0.2.9\n");
    EXPECT_EQ(bytes(), CIpIgnoreList::Serialize({0x090200C0}));
}

TEST(Cli, IgnoreIpv6GoesToItsOwnFile)
{
    QTemporaryDir dir;
    ASSERT_EQ(Ctl(dir.path(), {"ignore", "add", "10.0.0.1"}).code, 0);
    // The IPv4 file's bytes are taken before any IPv6 change so they can be compared after the
    // IPv6 adds.
    const QByteArray v4 = [&] {
        QFile f(dir.filePath("ipignore.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Any text form; it is listed in the RFC 5952 form, once.
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "2001:DB8:0:0:0:0:0:0001"}).code, 0);
    // "2001:db8::1" is the same address as the long uppercase spelling just added, so it is
    // reported as already there and not stored twice.
    EXPECT_TRUE(Ctl(dir.path(), {"ignore", "add", "2001:db8::1"}).out.contains("already"));
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "2001:db8:1::2"}).code, 0);
    // An IPv4-mapped address is the IPv4 address.
    EXPECT_TRUE(Ctl(dir.path(), {"ignore", "add", "::ffff:10.0.0.1"}).out.contains("10.0.0.1 is already"));
    // The listing shows the IPv4 entry, then the two IPv6 entries in compressed lowercase form,
    // each once.
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "10.0.0.1\n2001:db8::1\n2001:db8:1::2\n");
    QFile f6(dir.filePath("ipignore6.dat"));
    ASSERT_TRUE(f6.open(QIODevice::ReadOnly));
    // ipignore6.dat holds the parsed bytes of both IPv6 addresses, in the order added, in the
    // Serialize6 format, apart from the IPv4 format.
    EXPECT_EQ(f6.readAll(),
              CIpIgnoreList::Serialize6({ParseIp("2001:db8::1")->V6Bytes(), ParseIp("2001:db8:1::2")->V6Bytes()}));
    f6.close();
    QFile f4(dir.filePath("ipignore.dat"));
    ASSERT_TRUE(f4.open(QIODevice::ReadOnly));
    EXPECT_EQ(f4.readAll(), v4) << "the IPv4 file is not touched by IPv6 changes";
    f4.close();
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "remove", "2001:db8::1"}).code, 0);
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "list"}).out, "10.0.0.1\n2001:db8:1::2\n");
    // A group with a non-hex digit is a usage error, code 2, as a malformed IPv4 address is.
    EXPECT_EQ(Ctl(dir.path(), {"ignore", "add", "2001:db8::g"}).code, 2);
}

TEST(Cli, IgnoreAddsStartedAtOnceAllLand)
{
    // Twenty processes at once, each reading, changing and writing the file:
    // without the lock most of their changes are saved over.
    QTemporaryDir dir;
    constexpr int kProcesses = 20;
    // All twenty processes start before any is waited for, so their read-change-write cycles
    // overlap. unique_ptr is needed because a QProcess cannot be copied or moved into the vector.
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int n = 1; n <= kProcesses; ++n) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        p->start(QString::fromLatin1(VANTRELCTL), {"ignore", "add", QStringLiteral("10.0.0.%1").arg(n)});
        procs.push_back(std::move(p));
    }
    for (auto& p : procs) {
        // Each process gets up to 60 s, longer than Ctl's 20 s, because twenty of them contend for
        // one file. ASSERT ends the test at the first hang.
        ASSERT_TRUE(p->waitForFinished(60000)) << "a vantrelctl ignore add hung";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // The file is loaded through the list class itself. Sorting both sides makes the check
    // independent of which process wrote first, and any lost update shows up as a missing address.
    CIpIgnoreList list(dir.filePath("ipignore.dat"));
    ASSERT_TRUE(list.Load());
    std::vector<quint32> got = list.Copy();
    std::sort(got.begin(), got.end());
    std::vector<quint32> want;
    for (int n = 1; n <= kProcesses; ++n)
        want.push_back(*ParseAddress(QStringLiteral("10.0.0.%1").arg(n)));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(Cli, IgnoreRefusesWhatIsNoListFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ipignore.dat");
    struct Case {
        const char* what;
        std::function<bool()> make;
        const char* says;
    };
    const QString path6 = dir.filePath("ipignore6.dat");
    // Each case puts something other than a regular file where a list file goes. Opening a FIFO
    // for reading waits for a writer, and /dev/zero never reaches end of file.
    const Case cases[] = {
        {"named pipe", [&] { return MakeFifo(path); }, "named pipe"},
        {"/dev/zero", [&] { return MakeSymlink("/dev/zero", path); }, "character device"},
        {"IPv6 file a named pipe", [&] { return MakeFifo(path6); }, "named pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed before each case, so only that case's special file is present.
        QFile::remove(path);
        QFile::remove(path6);
        ASSERT_TRUE(c.make());
        // Every command fails with 1 and names the file type: an IPv4 add when only the IPv6 file
        // is a pipe, and an IPv6 add when only the IPv4 file is a special file. So each of these
        // commands checks both files.
        for (const QStringList& args : {QStringList{"ignore", "list"}, QStringList{"ignore", "add", "10.0.0.1"},
                                        QStringList{"ignore", "add", "2001:db8::1"}}) {
            const Result r = Ctl(dir.path(), args);
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        }
    }
}

TEST(Cli, DataFolderIsTheMonitorsAndNamedWhenUnusable)
{
    QTemporaryDir home, elsewhere;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_DATA_HOME moves the data folder into the temporary home. The files are expected in its
    // vantrel subfolder.
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    // Before or after the command: the same folder, created when needed.
    EXPECT_EQ(Ctl(elsewhere.path(), {"--data-folder", "ignore", "add", "10.0.0.7"}, {}, env).code, 0);
    const Result listed = Ctl(elsewhere.path(), {"ignore", "list", "--data-folder"}, {}, env);
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, "10.0.0.7\n");
    EXPECT_TRUE(QFileInfo::exists(home.filePath("data/vantrel/ipignore.dat")));
    // When --data-folder is given, the working directory gets no list file.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("ipignore.dat")));

    // A data home that is a file: the folder cannot be made, and it is named.
    QFile blocker(home.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With XDG_DATA_HOME pointing at a regular file, file/vantrel cannot be created because a path
    // part is not a directory. The run exits 1, and its message holds both the full path and the
    // system's reason.
    env.insert("XDG_DATA_HOME", home.filePath("file"));
    const Result bad = Ctl(elsewhere.path(), {"--data-folder", "ignore", "list"}, {}, env);
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains(home.filePath("file/vantrel"))) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains("Not a directory")) << bad.err.toStdString();
}

TEST(Cli, PrintsOnlyItsOwnMessages)
{
    // Without XDG_RUNTIME_DIR (a cron job, su, ssh without a session) the
    // toolkit would warn about it on standard error.
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed as well, so no platform choice comes from the test's environment.
    // Every run, including dialup, must still exit 0 with nothing on standard error.
    env.remove("XDG_RUNTIME_DIR");
    env.remove("QT_QPA_PLATFORM");
    for (const QStringList& args : {QStringList{"ignore", "add", "10.0.0.1"}, QStringList{"ignore", "list"},
                                    QStringList{"dialup"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = Ctl(dir.path(), args, {}, env);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, StatsPrintsOneJsonObjectPerTick)
{
    VANTREL_REQUIRE_ROOT();
    NetnsPair ns;
    ASSERT_TRUE(ns.ok);
    QTemporaryDir dir;
    // --count 3 ends stats after three ticks. Each tick prints one JSON line, so the output splits
    // into exactly three non-empty lines.
    const Result r = Ctl(dir.path(), {"stats", "--count", "3", "--json"}, ns.a);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // QJsonObject returns its keys sorted, so this comparison fixes the exact set of fields,
        // with no extra ones.
        EXPECT_EQ(o.keys(), QStringList({"interfaces", "rate", "received", "sent", "user_ip", "website"}));
        // Kilobits per second, as the panel; null until a whole interval
        // was measured, and the first tick is only where it starts.
        EXPECT_TRUE(&line == &lines.front() ? o["rate"].isNull() : o["rate"].isNull() || o["rate"].isDouble())
            << line.toStdString();
        EXPECT_TRUE(o["interfaces"].isArray()) << line.toStdString();
        EXPECT_EQ(o["user_ip"].toString(), "10.199.1.1");
        // No socket is opened in this test, so there is no website to name.
        EXPECT_TRUE(o["website"].isNull());
        EXPECT_TRUE(o["sent"].isDouble());
    }
    // A single plain tick prints key=value text. It has no rate= field, because one tick never
    // covers a whole interval.
    const Result plain = Ctl(dir.path(), {"stats", "--count", "1"}, ns.a);
    EXPECT_TRUE(plain.out.startsWith("sent=")) << plain.out.toStdString();
    EXPECT_FALSE(plain.out.contains("rate=")) << "no rate before one was measured: " << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("user_ip=10.199.1.1 website=none")) << plain.out.toStdString();
    // A count of zero is refused as a usage error, and this call runs outside any namespace.
    EXPECT_EQ(Ctl(dir.path(), {"stats", "--count", "0"}).code, 2);
}

TEST(Cli, StatsJsonNamesTheWebsitesFamilyAndRoundTrip)
{
    VANTREL_REQUIRE_ROOT();
    NetnsPair ns;
    ASSERT_TRUE(ns.ok);
    // Sockets stay in the namespace they were created in after each scope ends. So the listener
    // made in ns.fdB's namespace and the client made in ns.fdA's can be accepted and used back in
    // the test's own thread state.
    int listener = -1;
    {
        NetnsScope inB(ns.fdB);
        ASSERT_TRUE(inB.ok());
        listener = Listen(AF_INET, "10.199.2.1", 8080);
    }
    ASSERT_GE(listener, 0);
    int client = -1;
    {
        NetnsScope inA(ns.fdA);
        ASSERT_TRUE(inA.ok());
        client = Connect("10.199.2.1", 8080);
    }
    ASSERT_GE(client, 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // One MiB sent over the connection gives the kernel round-trip samples before stats reads the
    // connection table.
    ASSERT_TRUE(Transfer(client, server, 1 << 20));  // the kernel has measured the round trip
    QTemporaryDir dir;
    // Two ticks are run and only the last line is checked.
    const Result r = Ctl(dir.path(), {"stats", "--count", "2", "--json"}, ns.a);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject website =
        QJsonDocument::fromJson(r.out.split('\n', Qt::SkipEmptyParts).last().toUtf8()).object()["website"].toObject();
    // Again, sorted keys: the website object holds exactly address, family, name and rtt_ms.
    // family is 4 for this IPv4 peer.
    EXPECT_EQ(website.keys(), QStringList({"address", "family", "name", "rtt_ms"})) << r.out.toStdString();
    EXPECT_EQ(website["address"].toString(), "10.199.2.1");
    EXPECT_EQ(website["family"].toInt(), 4);
    ASSERT_TRUE(website["rtt_ms"].isDouble()) << r.out.toStdString();
    // rtt_ms must be a positive number of milliseconds below one second between the two
    // namespaces.
    EXPECT_GT(website["rtt_ms"].toDouble(), 0.0);
    EXPECT_LT(website["rtt_ms"].toDouble(), 1000.0);
    for (const int fd : {client, server, listener})
        close(fd);
}

// Without --count only a failed output ends stats; it must, and say so.
TEST(Cli, StatsEndsWhenItsOutputCannotBeWritten)
{
    VANTREL_REQUIRE_ROOT();
    NetnsPair ns;
    ASSERT_TRUE(ns.ok);
    QTemporaryDir dir;
    // There are two ways to make writing fail: /dev/full refuses every write for lack of space,
    // and >&- closes descriptor 1. Both plain and JSON output run without --count, so only the
    // write failure can end them, and Ctl's 20 s bound catches a stats that keeps going.
    for (const QString& redirect : {QStringLiteral(">/dev/full"), QStringLiteral(">&-")}) {
        for (const QStringList& args : {QStringList{"stats"}, QStringList{"stats", "--json"}}) {
            SCOPED_TRACE((args.join(' ') + redirect).toStdString());
            const Result r = Ctl(dir.path(), args, ns.a, QProcessEnvironment::systemEnvironment(), redirect);
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains("could not be written to standard output")) << r.err.toStdString();
        }
    }
}

// With "WebsiteRule" = 1 in the settings, stats names the connection that
// moves data, not the last row of the table.
TEST(Cli, StatsFollowsTheWebsiteRuleSetting)
{
    VANTREL_REQUIRE_ROOT();
    NetnsPair ns;
    ASSERT_TRUE(ns.ok);
    ASSERT_TRUE(test::Run("ip -n " + ns.b + " addr add 10.199.2.2/16 dev vtm" + std::to_string(getpid()) + "b"));
    int busy[2] = {-1, -1}, idle[2] = {-1, -1}, listeners[2] = {-1, -1};
    {
        NetnsScope inB(ns.fdB);
        ASSERT_TRUE(inB.ok());
        listeners[0] = Listen(AF_INET, "10.199.2.1", 8080);
        listeners[1] = Listen(AF_INET, "10.199.2.2", 8080);
    }
    ASSERT_TRUE(listeners[0] >= 0 && listeners[1] >= 0);
    {
        NetnsScope inA(ns.fdA);
        ASSERT_TRUE(inA.ok());
        // The idle one is the table's last row.
        busy[0] = ConnectFromPort("10.199.2.1", 8080, 41000);
        idle[0] = ConnectFromPort("10.199.2.2", 8080, 41001);
    }
    ASSERT_TRUE(busy[0] >= 0 && idle[0] >= 0);
    busy[1] = accept(listeners[0], nullptr, nullptr);
    idle[1] = accept(listeners[1], nullptr, nullptr);
    ASSERT_TRUE(busy[1] >= 0 && idle[1] >= 0);

    // websites(rule) stores the WebsiteRule setting for vantrelctl to read. Meanwhile a thread
    // sends 64 KiB over the busy connection every 20 ms while stats runs eight ticks. It returns
    // the word after "website=" on each line.
    const auto websites = [&](int rule) {
        EXPECT_TRUE(SettingsStore::Instance().Set(settings::WebsiteRule, rule));
        std::atomic<bool> stop{false};
        std::thread stream([&] {
            // The deadline bounds the thread even if stop is never set, and a failed Transfer ends
            // the loop at once.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop && std::chrono::steady_clock::now() < deadline && Transfer(busy[0], busy[1], 64 * 1024))
                usleep(20'000);
        });
        QTemporaryDir dir;
        const Result r = Ctl(dir.path(), {"stats", "--count", "8"}, ns.a);
        // stop is set only after stats has ended, so data flows through every tick. The join
        // before returning keeps two streams from overlapping across calls.
        stop = true;
        stream.join();
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        QStringList names;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            names << line.section(QStringLiteral("website="), 1).section(' ', 0, 0);
        return names;
    };
    const QStringList last = websites(0);
    EXPECT_EQ(last.size(), 8);
    // Under rule 0, all eight ticks name the idle connection's address, even while the other
    // connection moves data.
    EXPECT_EQ(last.count("10.199.2.2"), last.size()) << last.join(' ').toStdString();
    const QStringList busiest = websites(1);
    ASSERT_EQ(busiest.size(), 8);
    // Under rule 1, only the last of the eight ticks must name the busy connection. Earlier ticks
    // are not checked.
    EXPECT_EQ(busiest.back(), "10.199.2.1") << busiest.join(' ').toStdString();
    // The shared setting is put back to 0 so later runs do not start from rule 1.
    SettingsStore::Instance().Set(settings::WebsiteRule, 0);
    for (const int fd : {busy[0], busy[1], idle[0], idle[1], listeners[0], listeners[1]})
        close(fd);
}

}  // namespace
