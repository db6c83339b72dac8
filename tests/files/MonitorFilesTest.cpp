// The real monitor under the test's X server with its files replaced by
// things that are no such files, and with its ignore list changed by
// vantrelctl while it runs.
#include "HostileFiles.h"
#include "QtPrinters.h"
#include "RealMonitor.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"

#include "../monitor/Netns.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSet>
#include <QSize>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace vantrel;
using namespace vantrel::test;

struct Geometry {
    QPoint pos;
    QSize size;
};

Geometry WindowGeometry(const QByteArray& id)
{
    Geometry g;
    const QByteArray out =
        XdoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)});
    for (const QByteArray& line : out.split('\n')) {
        const auto kv = line.split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "X") g.pos.setX(kv[1].toInt());
        if (kv[0] == "Y") g.pos.setY(kv[1].toInt());
        if (kv[0] == "WIDTH") g.size.setWidth(kv[1].toInt());
        if (kv[0] == "HEIGHT") g.size.setHeight(kv[1].toInt());
    }
    return g;
}

void Answer(const QByteArray& window, const QString& key)
{
    XdoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    XdoTool({QStringLiteral("key"), QStringLiteral("--window"), QString::fromLatin1(window), key});
}

class MonitorFiles : public RealMonitorTest {
protected:
    // Waits for the 184-pixel main window and, when `wantBoxes` is given,
    // for that many message boxes titled "Vantrel" (the window may show
    // before a box or after it), answering the optimization alert (No) and
    // each box (OK) on the way. Returns the window's id, and the boxes' count
    // in `boxes`. The bound only guards against a hang.
    QByteArray WaitForMainWindow(QProcess* monitor, int timeoutMs, int* boxes = nullptr,
                                 int wantBoxes = 0)
    {
        QByteArray main;
        QElapsedTimer t;
        t.start();
        QSet<QByteArray> answered;  // a box may still be closing at the next look
        while (t.elapsed() < timeoutMs) {
            if (monitor->waitForFinished(0)) {
                ADD_FAILURE() << "the monitor ended with status " << monitor->exitCode() << ": "
                              << monitor->readAllStandardError().toStdString();
                return {};
            }
            for (const QByteArray& id : WaitForWindows(QStringLiteral("Optimization Alert!"), 0))
                Answer(id, QStringLiteral("Escape"));
            for (const QByteArray& id : WaitForWindows(QStringLiteral("Vantrel"), 0)) {
                if (id.isEmpty() || id == main)
                    continue;
                if (WindowGeometry(id).size.width() == 184) {
                    main = id;
                    continue;
                }
                Answer(id, QStringLiteral("Return"));
                answered.insert(id);
            }
            if (!main.isEmpty() && int(answered.size()) >= wantBoxes) {
                if (boxes)
                    *boxes = int(answered.size());
                return main;
            }
            QThread::msleep(100);
        }
        if (boxes)
            *boxes = int(answered.size());
        return {};
    }
    // Starts `program` in a network namespace of the test's own where root
    // may make one: the single-instance name lives in the namespace's
    // abstract sockets, so a monitor of another test run on this machine is
    // not taken for a running copy.
    void StartIsolated(QProcess& p, const QString& program, const QStringList& args)
    {
        ReleaseKeys();
        if (::geteuid() == 0 && !m_ns)
            m_ns = std::make_unique<NetnsPair>();
        if (m_ns && m_ns->ok)
            p.start(QStringLiteral("ip"), NetnsExecOwnDisplay(QString::fromStdString(m_ns->a), program, args));
        else
            p.start(program, args);
    }
    std::unique_ptr<NetnsPair> m_ns;

    // Waits until the monitor is gone (the next case's monitor would otherwise
    // find it by its instance socket and hand over to it), and until its
    // windows are gone from the X server that the cases share, so that the
    // next case never takes them for its own. The bounds only guard against a
    // hang.
    void Stop(QProcess* p)
    {
        p->kill();
        EXPECT_TRUE(p->waitForFinished(30000)) << "the monitor did not end";
        EXPECT_TRUE(WaitUntil([] { return WaitForWindows(QStringLiteral("Vantrel"), 0).isEmpty(); }, 30000))
            << "the monitor's windows stayed";
    }
};

// Each file the monitor reads at start-up, replaced by a named pipe (open()
// for reading waits for a writer: the monitor would never show) or linked to
// /dev/zero (never ends: read whole, it ran out of memory).
TEST_F(MonitorFiles, StartsWhateverStandsInPlaceOfItsFiles)
{
    struct Case {
        const char* what;
        // Makes the hostile file under `home`; returns its path.
        std::function<QString(const QString& home)> make;
        const char* stderrSays;  // nullptr: nothing need be said
    };
    auto fifoAt = [](const QString& name) {
        return [name](const QString& home) {
            const QString path = home + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(path).path());
            return MakeFifo(path) ? path : QString();
        };
    };
    auto zeroAt = [](const QString& name) {
        return [name](const QString& home) {
            const QString path = home + QLatin1Char('/') + name;
            return MakeSymlink(QStringLiteral("/dev/zero"), path) ? path : QString();
        };
    };
    const Case cases[] = {
        {"ipignore.dat, a named pipe", fifoAt("ipignore.dat"), nullptr},
        {"ipignore.dat, /dev/zero", zeroAt("ipignore.dat"), nullptr},
        {"vantrel.gif, a named pipe", fifoAt("vantrel.gif"), "named pipe"},
        {"vantrel.gif, /dev/zero", zeroAt("vantrel.gif"), "character device"},
        {"OEM.ID, a named pipe", fifoAt("program/OEM.ID"), "named pipe"},
        {"sysfs type, a named pipe", fifoAt("sys/class/net/ppp0/type"), nullptr},
        {"Vantrel.conf, a named pipe", fifoAt("config/Orvell Software/Vantrel.conf"), "named pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString hostile = c.make(home.path());
        ASSERT_FALSE(hostile.isEmpty());
        if (!hostile.endsWith(QLatin1String("Vantrel.conf"))) {
            QSettings seed(home.filePath("config/Orvell Software/Vantrel.conf"), QSettings::IniFormat);
            seed.setValue(QStringLiteral("Settings/LastTimeAsked"), SecondsSinceEpoch());
        }
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("data"));
        env.insert(QStringLiteral("VANTREL_SYSFS_ROOT"), home.filePath("sys"));
        if (hostile.contains(QLatin1String("/program/")))
            env.insert(QStringLiteral("VANTREL_PROGRAM_FOLDER"), home.filePath("program"));
        QProcess monitor;
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(home.path());
        StartIsolated(monitor, qEnvironmentVariable("VANTREL_EXE"), {});
        ASSERT_TRUE(monitor.waitForStarted(30000));
        // Within 2 s on an idle machine; the bound only guards against a hang.
        // The settings file's box may come before the main window or after it.
        const bool saysSettings = hostile.endsWith(QLatin1String("Vantrel.conf"));
        int boxes = 0;
        const QByteArray window = WaitForMainWindow(&monitor, 90000, &boxes, saysSettings ? 1 : 0);
        EXPECT_EQ(monitor.state(), QProcess::Running);
        Stop(&monitor);
        if (window.isEmpty()) {
            // Release a monitor stuck in open() so the next case starts clean.
            const int fd = ::open(QFile::encodeName(hostile).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        const QString err = QString::fromUtf8(monitor.readAllStandardError());
        EXPECT_FALSE(window.isEmpty()) << "no main window; windows: "
                                       << XdoTool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".")})
                                              .toStdString()
                                       << "; standard error: " << err.toStdString();
        if (c.stderrSays) {
            EXPECT_TRUE(err.contains(hostile) && err.contains(QLatin1String(c.stderrSays))) << err.toStdString();
        }
        if (hostile.endsWith(QLatin1String("Vantrel.conf"))) {
            // Reported once, in a box and on standard error, however often
            // the settings are read.
            EXPECT_EQ(boxes, 1);
            EXPECT_EQ(err.count(hostile), 1) << err.toStdString();
        }
    }
}

// A settings folder the monitor cannot write to: said once at start, in a box
// and on standard error, and nothing written.
TEST_F(MonitorFiles, ReadOnlySettingsFolderIsSaidOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a read-only bind mount (root writes through file modes)";
    SeedNoAlert();
    const QString folder = QFileInfo(SettingsFile()).path();
    const QByteArray before = [&] {
        QFile f(SettingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QProcess monitor;
    monitor.setProcessEnvironment(m_env);
    monitor.setWorkingDirectory(m_home.path());
    // A mount namespace of the monitor's own, with the folder bound read-only.
    StartIsolated(monitor, QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount --bind -o ro \"$0\" \"$0\" && exec \"$1\""), folder,
                   qEnvironmentVariable("VANTREL_EXE")});
    ASSERT_TRUE(monitor.waitForStarted(30000));
    int boxes = 0;
    const bool shown = !WaitForMainWindow(&monitor, 90000, &boxes, 1).isEmpty();
    const QByteArray windows = vantrel::test::Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    Stop(&monitor);
    const QString err = QString::fromUtf8(monitor.readAllStandardError());
    EXPECT_TRUE(shown) << "no main window or no box; windows: " << windows.toStdString()
                       << "; standard error: " << err.toStdString();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(err.count(QStringLiteral("read-only")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(folder)) << err.toStdString();
    QFile after(SettingsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// The darkest pixel of the website panel's address field on the screen (0
// black .. 255 white), or -1 without a picture. The built-in skin stacks the
// top bar (71 pixels), the statistics (158) and connection (66) panels above
// the website panel, whose address field is (77, 44) to (169, 56). Its text is
// drawn in "Text" (16, 16, 16) while there is a website and in "DimText"
// (128, 128, 128) while there is none.
int DarkestInAddressField(QPoint window)
{
    const QImage screen = QImage::fromData(
        Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}),
        "PNG");
    if (screen.isNull())
        return -1;
    const QRect field = QRect(77, 71 + 158 + 66 + 44, 92, 12).translated(window);
    int darkest = 255;
    for (int y = field.top(); y <= field.bottom(); ++y)
        for (int x = field.left(); x <= field.right(); ++x)
            darkest = std::min(darkest, qGray(screen.pixel(x, y)));
    return darkest;
}

// The monitor in a network namespace of the test's own, with one connection
// to 10.199.2.1 (another /24 than its own 10.199.1.1): that is its website.
// vantrelctl adds the address to the ignore list: the running monitor takes
// that up and has no website (its figures turn dim).
TEST_F(MonitorFiles, IgnoreListChangedByVantrelctlIsTakenUpWhileRunning)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for network namespaces";
    NetnsPair ns;
    ASSERT_TRUE(ns.ok);
    int listener = -1, client = -1;
    {
        NetnsScope in(ns.fdB);
        ASSERT_TRUE(in.ok());
        listener = Listen(AF_INET, "10.199.2.1", 80);
    }
    {
        NetnsScope in(ns.fdA);
        ASSERT_TRUE(in.ok());
        client = Connect("10.199.2.1", 80);
    }
    ASSERT_GE(listener, 0);
    ASSERT_GE(client, 0);
    const int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    struct Close {
        std::vector<int> fds;
        ~Close()
        {
            for (int fd : fds)
                ::close(fd);
        }
    } closeAll{{listener, client, server}};

    SeedNoAlert();
    auto* monitor = new QProcess;
    m_procs.push_back(monitor);
    monitor->setProcessEnvironment(m_env);
    monitor->setWorkingDirectory(m_home.path());
    ReleaseKeys();
    monitor->start(QStringLiteral("ip"),
                   NetnsExecOwnDisplay(QString::fromStdString(ns.a), qEnvironmentVariable("VANTREL_EXE"), {}));
    ASSERT_TRUE(monitor->waitForStarted(30000));
    const QByteArray window = WaitForMainWindow(monitor, 30000);
    ASSERT_FALSE(window.isEmpty()) << monitor->readAllStandardError().toStdString();
    const QPoint at = WindowGeometry(window).pos;

    auto ctl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(m_home.path());
        p.start(qEnvironmentVariable("VANTRELCTL"), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Polls the address field until it is drawn in the text colour (a
    // website) or the dim one (none); the bound only guards against a hang.
    auto waitFor = [&](bool website, const char* what) {
        QElapsedTimer t;
        t.start();
        int darkest = -1;
        while (t.elapsed() < 15000) {
            darkest = DarkestInAddressField(at);
            if (website ? darkest >= 0 && darkest < 80 : darkest >= 120)
                break;
            QThread::msleep(100);
        }
        std::printf("%s after %lld ms (darkest pixel %d)\n", what, static_cast<long long>(t.elapsed()), darkest);
        return website ? darkest >= 0 && darkest < 80 : darkest >= 120;
    };

    ASSERT_TRUE(waitFor(true, "website shown")) << "the monitor never showed its connection as the website";
    ASSERT_TRUE(ctl({QStringLiteral("ignore"), QStringLiteral("add"), QStringLiteral("10.199.2.1")}));
    EXPECT_TRUE(waitFor(false, "ignored")) << "the running monitor kept the address as its website";
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

}  // namespace
