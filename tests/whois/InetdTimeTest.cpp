// The real Time Protocol server built into inetutils-inetd, in a network
// namespace of the test's own (its built-in "time" service listens on port 37,
// which only a namespace keeps apart from the machine), read by vantrelctl,
// by the library and by rdate -p: all must tell the same time. Needs root.
#include "QtPrinters.h"
#include "monitor/Netns.h"
#include "monitor/QtAppEnvironment.h"
#include "tools/timesync/SyncSystemClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Runs the Time Protocol service built into inetutils-inetd inside a private network namespace and
// checks that three readers agree on its time. Namespace creates the namespace, brings its
// loopback up and opens a handle to it. The test enters it on a thread to call FetchTime, retrying
// until inetd listens. It then runs rdate, vantrelctl and rdate again there through RunIn, so
// vantrelctl's reading must fall between the two rdate readings. ParseRdate turns rdate's UTC line
// into Unix seconds for those comparisons.
struct Output {
    int code = -1;
    QString out, err;
};

// Runs the program inside the namespace through "ip netns exec", waiting at most 20 s before
// killing it; a crashed or killed process reports code -1.
Output RunIn(const std::string& ns, const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ParseRdate only accepts rdate's output in UTC, so the zone is fixed for every child.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("ip"), QStringList{"netns", "exec", QString::fromStdString(ns), program} + args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// rdate -p under TZ=UTC: "Sun Dec 13 12:40:14 UTC 2026" -> seconds since 1970.
std::optional<std::int64_t> ParseRdate(const QString& text)
{
    // Example: "Sun Dec 13 12:40:14 UTC 2026" captures Dec, 13, 12, 40, 14, 2026; the weekday is
    // matched but not kept, and " +" accepts the padded day in "Dec  3".
    static const QRegularExpression line(
        QStringLiteral(R"(\w{3} (\w{3}) +(\d{1,2}) (\d{2}):(\d{2}):(\d{2}) UTC (\d{4}))"));
    const auto m = line.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm t{};
    // An unknown month gives indexOf -1, which is rejected below; "Dec" gives 11.
    t.tm_mon = static_cast<int>(months.indexOf(m.captured(1)));
    t.tm_mday = m.captured(2).toInt();
    t.tm_hour = m.captured(3).toInt();
    t.tm_min = m.captured(4).toInt();
    t.tm_sec = m.captured(5).toInt();
    t.tm_year = m.captured(6).toInt() - 1900;
    if (t.tm_mon < 0)
        return std::nullopt;
    // timegm reads the fields as UTC whatever the local zone is; tm_year is 2026 - 1900 = 126.
    return std::int64_t(::timegm(&t));
}

class Namespace {
public:
    Namespace()
    {
        // The pid keeps concurrent test runs from sharing a namespace.
        name = "vtwhois" + std::to_string(::getpid());
        ok = Run("ip netns add " + name) && Run("ip -n " + name + " link set lo up");
        if (ok)
            fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ok = ok && fd >= 0;
    }
    ~Namespace()
    {
        if (fd >= 0)
            ::close(fd);
        // Runs even when creation failed part-way.
        Run("ip netns del " + name);
    }
    std::string name;
    int fd = -1;
    bool ok = false;
};

TEST(InetdTime, LibraryVantrelctlAndRdateTellTheSameTime)
{
    VANTREL_REQUIRE_ROOT();
    if (QStandardPaths::findExecutable(QStringLiteral("inetutils-inetd")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("rdate")).isEmpty())
        GTEST_SKIP() << "needs inetutils-inetd and rdate (packaging/debian-packages.txt)";
    Namespace ns;
    ASSERT_TRUE(ns.ok);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile conf(dir.filePath(QStringLiteral("inetd.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // Puts inetd's internal TCP time service on loopback inside the namespace only.
    conf.write("127.0.0.1:time stream tcp nowait root internal\n");
    conf.close();
    QProcess inetd;
    inetd.setProcessChannelMode(QProcess::MergedChannels);
    inetd.start(QStringLiteral("ip"),
                {"netns", "exec", QString::fromStdString(ns.name), "inetutils-inetd", "-d",
                 "--pidfile=" + dir.filePath(QStringLiteral("inetd.pid")), conf.fileName()});
    ASSERT_TRUE(inetd.waitForStarted(5000));
    // Stops inetd on every exit path, including an ASSERT that returns early.
    struct Stopper {
        QProcess& p;
        ~Stopper()
        {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(2000);
            }
        }
    } stopper{inetd};

    // The library, from a thread inside the namespace; it also waits for the
    // server to listen.
    TimeFetch fetch;
    std::thread([&] {
        const NetnsScope scope(ns.fd);
        if (!scope.ok())
            return;
        // Only ConnectFailed is retried, because it means inetd is not listening yet; any other
        // status ends the loop.
        for (int i = 0; i < 1200; ++i) {  // 30 s: a bound against a hang
            fetch = FetchTime(QStringLiteral("127.0.0.1"));
            if (fetch.status != TimeFetch::Status::ConnectFailed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }).join();
    ASSERT_EQ(fetch.status, TimeFetch::Status::Received)
        << fetch.detail.toStdString() << "\n" << inetd.readAll().toStdString();

    // The order matters: the two rdate runs bracket vantrelctl in time.
    const Output before = RunIn(ns.name, QStringLiteral("rdate"), {"-p", "127.0.0.1"});
    const Output ctl = RunIn(ns.name, QString::fromLatin1(VANTRELCTL),
                             {"timesync", "--server", "127.0.0.1", "--dry-run", "--json"});
    const Output after = RunIn(ns.name, QStringLiteral("rdate"), {"-p", "127.0.0.1"});

    ASSERT_EQ(ctl.code, 0) << ctl.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(ctl.out.toUtf8()).object();
    // keys() is sorted, so this checks the exact set of keys.
    EXPECT_EQ(o.keys(), QStringList({"offset", "outcome", "seconds", "set", "time"}));
    EXPECT_EQ(o.value("outcome").toString(), "ok");
    // The default of true makes a missing "set" fail.
    EXPECT_EQ(o.value("set").toBool(true), false);
    const std::int64_t seconds = o.value("seconds").toInteger(-1);
    const std::optional<std::int64_t> first = ParseRdate(before.out);
    const std::optional<std::int64_t> last = ParseRdate(after.out);
    ASSERT_TRUE(first && last) << before.out.toStdString() << after.out.toStdString();
    EXPECT_LE(*first, seconds);
    EXPECT_LE(seconds, *last);
    EXPECT_EQ(o.value("time").toString(), Iso8601(UtcSystemTime(seconds)));
    // The library read a moment earlier, from the same server.
    EXPECT_LE(std::int64_t(TimeProtocolToUnix(fetch.value)), *first);
    // The fetch came before the first rdate, and the retry loop is bounded at 30 s, so 60 s is
    // ample.
    EXPECT_GE(std::int64_t(TimeProtocolToUnix(fetch.value)), *first - 60);
}

}  // namespace
