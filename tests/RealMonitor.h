#pragma once
// Support for tests that run the real monitor under the test's own X server
// (tests/TestMain.cpp starts one through tests/run-with-display.sh, with a
// tray host): a private settings store and data folder per test, a content
// server that is a closed loopback port, xdotool to find and drive windows.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "ClosedPort.h"
#include "monitor/Netns.h"
#include "TestEnvironment.h"

#include <chrono>
#include <vector>

namespace vantrel::test {

// Runs a program and returns its standard output; empty when it hangs.
inline QByteArray Run(const QString& program, const QStringList& args, int timeoutMs = 5000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

inline QByteArray XdoTool(const QStringList& args)
{
    return Run(QStringLiteral("xdotool"), args).trimmed();
}

// The ids of the visible windows with exactly this title, waiting up to
// timeoutMs for at least one.
inline QList<QByteArray> WaitForWindows(const QString& title, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        const QByteArray ids = XdoTool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
        if (!ids.isEmpty())
            return ids.split('\n');
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return {};
}

inline QImage Screenshot()
{
    return QImage::fromData(Run(QStringLiteral("import"),
                                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}),
                            "PNG");
}

struct Geometry {
    QPoint pos;
    QSize size;
};

// xdotool getwindowgeometry --shell: X, Y, WIDTH, HEIGHT.
inline Geometry WindowGeometry(const QByteArray& id)
{
    const QByteArray out =
        XdoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray& line : out.split('\n')) {
        const auto kv = line.split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "X") x = kv[1].toInt();
        if (kv[0] == "Y") y = kv[1].toInt();
        if (kv[0] == "WIDTH") w = kv[1].toInt();
        if (kv[0] == "HEIGHT") h = kv[1].toInt();
    }
    return {QPoint(x, y), QSize(w, h)};
}

// The monitor's visible top-level window (the one 184 pixels wide), waiting
// up to timeoutMs; empty when none shows.
inline QByteArray FindMonitor(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        for (const QByteArray& id : WaitForWindows(QStringLiteral("Vantrel"), 0)) {
            if (!id.isEmpty() && WindowGeometry(id).size.width() == 184)
                return id;
        }
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return {};
}

// Releases the keys the tests type into boxes and menus. A key whose release
// never came (an xdotool ended by a time-out between the two) stays down on
// the X server and repeats into the next box that takes the focus, which
// then closes before anyone sees it; called before each monitor starts.
inline void ReleaseKeys()
{
    XdoTool({QStringLiteral("keyup"), QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("x")});
}

// The count of visible windows of process `pid`.
inline int VisibleWindowsOf(qint64 pid)
{
    const QByteArray ids = XdoTool({QStringLiteral("search"), QStringLiteral("--all"),
                                    QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(pid)});
    return ids.isEmpty() ? 0 : int(ids.count('\n')) + 1;
}

// A right click at `at`; true once process `pid` shows one window more than
// before (its menu), so that a key pressed next reaches the menu. The bound
// only guards against a hang.
inline bool OpenMenuAt(qint64 pid, QPoint at, int timeoutMs = 30000)
{
    const int before = VisibleWindowsOf(pid);
    XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("3")});
    QElapsedTimer t;
    t.start();
    while (VisibleWindowsOf(pid) <= before) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The monitor's tray icon docked in trayer: its absolute rectangle, waiting
// up to timeoutMs; an empty one when it is not docked.
inline QRect DockedTrayIcon(int timeoutMs)
{
    static const QRegularExpression iconLine(QStringLiteral(
        R"(^(\s+)0x[0-9a-f]+ "Vantrel tray icon": \("vantrel" "Vantrel"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    QElapsedTimer t;
    t.start();
    do {
        const QString tree =
            QString::fromUtf8(Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
        int panelIndent = -1;
        for (const QString& line : tree.split(QLatin1Char('\n'))) {
            const int indent = static_cast<int>(line.indexOf(QRegularExpression(QStringLiteral("\\S"))));
            if (line.contains(QLatin1String("(\"panel\" \"trayer\")"))) {
                panelIndent = indent;
                continue;
            }
            if (panelIndent >= 0 && indent > panelIndent) {
                const auto m = iconLine.match(line);
                if (m.hasMatch())
                    return QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                 m.captured(3).toInt());
            } else if (panelIndent >= 0 && indent <= panelIndent) {
                panelIndent = -1;
            }
        }
        QThread::msleep(100);
    } while (t.elapsed() < timeoutMs);
    return {};
}

// Polls `done` every 50 ms until it holds or timeoutMs pass.
template <typename F>
bool WaitUntil(F done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The arguments for `ip` that run `program` in the network namespace `netns`
// where the only X server it can reach is the test's own
// (VANTREL_PRIVATE_DISPLAY), whatever DISPLAY says. An X client tries the
// server's abstract socket first, and those belong to a network namespace
// (no X server listens in the test's); then the socket file in
// /tmp/.X11-unix, where every X server of the machine has one. `ip netns
// exec` gives the program a mount namespace of its own: there the folder is
// replaced by one holding only the test's server's socket, so a wrong
// DISPLAY, or a server of another test that took the number of a dead one,
// finds nothing. Needs root, as `ip netns exec` does.
inline QStringList NetnsExecOwnDisplay(const QString& netns, const QString& program,
                                       const QStringList& args)
{
    static const QString script = QStringLiteral(R"sh(
own=${1#*:}; own=${own%%.*}; shift
sock=/tmp/.X11-unix/X$own
[ -S "$sock" ] || { echo "own display: no socket $sock" >&2; exit 1; }
t=$(mktemp -d /tmp/vantrel-own-x.XXXXXX) || exit 1
: >"$t/X" && mount --bind "$sock" "$t/X" &&
  mount -t tmpfs -o mode=1777,size=64k vantrel-own-x /tmp/.X11-unix &&
  : >"/tmp/.X11-unix/X$own" && mount --bind "$t/X" "/tmp/.X11-unix/X$own"
ok=$?
umount "$t/X" 2>/dev/null
rm -rf "$t"
[ $ok -eq 0 ] || { echo "own display: cannot hide the other X servers" >&2; exit 1; }
exec "$@"
)sh");
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns, QStringLiteral("sh"),
                       QStringLiteral("-c"), script, QStringLiteral("own-display"),
                       qEnvironmentVariable("VANTREL_PRIVATE_DISPLAY"), program} +
           args;
}

inline qlonglong SecondsSinceEpoch()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class RealMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPrivateDisplay())
            GTEST_SKIP() << "needs an X server of the test's own (tests/run-with-display.sh)";
        ASSERT_TRUE(m_home.isValid());
        ASSERT_GT(m_contentServer.Port(), 0);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        // No traffic leaves the machine: the content server is a closed port.
        m_env.insert(QStringLiteral("VANTREL_CONTENT_URL"), m_contentServer.Url());
        // Nor do hop-count probes towards whatever website the machine talks to.
        m_env.insert(QStringLiteral("VANTREL_TRACE_PROBE"), QStringLiteral("none"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        // One monitor runs per user, found by an abstract socket name; such
        // names belong to a network namespace. A test that sets m_ownNetwork
        // (in its constructor) runs its monitors, as root, in a namespace of
        // its own with only a loopback link, so a monitor that another program
        // of the same user runs on this machine is never taken for its own.
        if (m_ownNetwork && ::geteuid() == 0) {
            RemoveStaleNamespaces("vtapp");
            const std::string name = "vtapp" + std::to_string(::getpid()) + "x";
            if (vantrel::test::Run("ip netns add " + name) && vantrel::test::Run("ip -n " + name + " link set lo up"))
                m_ownNetns = name;
        }
    }
    void TearDown() override
    {
        bool started = false;
        for (QProcess* p : m_procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                EXPECT_TRUE(p->waitForFinished(30000)) << "a monitor did not end";
            }
            started = true;
            delete p;
        }
        m_procs.clear();
        // The next test of this program shares the X server: it must not
        // find this test's windows, which go with their connection.
        if (started) {
            EXPECT_TRUE(WaitUntil([] { return WaitForWindows(QStringLiteral("Vantrel"), 0).isEmpty(); }, 30000))
                << "a monitor's window stayed after the test";
        }
        if (!m_ownNetns.empty())
            vantrel::test::Run("ip netns del " + m_ownNetns);
    }
    QString SettingsFile() const
    {
        return m_home.filePath(QStringLiteral("config/Orvell Software/Vantrel.conf"));
    }
    // Writes values into the monitor's settings store before it starts.
    void Seed(const QString& key, const QVariant& value)
    {
        QSettings s(SettingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
    }
    // As a user who saw the optimization alert a moment ago.
    void SeedNoAlert() { Seed(QStringLiteral("Settings/LastTimeAsked"), SecondsSinceEpoch()); }

    // Starts the monitor; in the network namespace `netns` when one is named,
    // else in the test's own when it has one.
    QProcess* Start(const QStringList& args = {}, QString netns = {})
    {
        if (netns.isEmpty())
            netns = QString::fromStdString(m_ownNetns);
        ReleaseKeys();
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its warnings in the test's log
        p->setProcessEnvironment(m_env);
        p->setWorkingDirectory(m_home.path());
        // ctest names the program; run by hand, the build tree's.
        const QString exe = qEnvironmentVariable("VANTREL_EXE", QStringLiteral(VANTREL_BINARY_DIR "/bin/vantrel"));
        if (netns.isEmpty())
            p->start(exe, args);
        else
            p->start(QStringLiteral("ip"), NetnsExecOwnDisplay(netns, exe, args));
        m_procs.push_back(p);
        EXPECT_TRUE(p->waitForStarted(30000)) << p->errorString().toStdString();
        return p;
    }

    ClosedPort m_contentServer;
    bool m_ownNetwork = false;
    std::string m_ownNetns;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    std::vector<QProcess*> m_procs;
};

}  // namespace vantrel::test
