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
#include <QPoint>
#include <QProcess>
#include <QSize>

#include <functional>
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
    // Waits for the 184-pixel main window, answering the optimization alert
    // (No) and any message box titled "Vantrel" (OK) on the way. Returns its
    // id, and the message boxes' count in `boxes`.
    QByteArray WaitForMainWindow(int timeoutMs, int* boxes = nullptr)
    {
        QElapsedTimer t;
        t.start();
        int answered = 0;
        while (t.elapsed() < timeoutMs) {
            for (const QByteArray& id : WaitForWindows(QStringLiteral("Optimization Alert!"), 0))
                Answer(id, QStringLiteral("Escape"));
            for (const QByteArray& id : WaitForWindows(QStringLiteral("Vantrel"), 0)) {
                if (id.isEmpty())
                    continue;
                if (WindowGeometry(id).size.width() == 184) {
                    if (boxes)
                        *boxes = answered;
                    return id;
                }
                Answer(id, QStringLiteral("Return"));
                ++answered;
            }
            QThread::msleep(100);
        }
        return {};
    }
    void Stop(QProcess* p)
    {
        p->kill();
        p->waitForFinished(5000);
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
        monitor.start(qEnvironmentVariable("VANTREL_EXE"), {});
        ASSERT_TRUE(monitor.waitForStarted(5000));
        // Within 2 s on an idle machine; the bound only guards against a hang.
        int boxes = 0;
        const QByteArray window = WaitForMainWindow(30000, &boxes);
        EXPECT_FALSE(window.isEmpty()) << "no main window";
        EXPECT_EQ(monitor.state(), QProcess::Running);
        Stop(&monitor);
        if (window.isEmpty()) {
            // Release a monitor stuck in open() so the next case starts clean.
            const int fd = ::open(QFile::encodeName(hostile).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        const QString err = QString::fromUtf8(monitor.readAllStandardError());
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

// The monitor in a network namespace of the test's own, with one connection
// to 10.199.2.1 (another /24 than its own 10.199.1.1): that is its website.
// vantrelctl adds the address to the list; within a second the monitor no
// longer has a website, so its "Add IP to Ignore List" adds nothing. Removed
// again, the address is the website again, and the menu adds it.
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
    monitor->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                          QString::fromStdString(ns.a), qEnvironmentVariable("VANTREL_EXE")});
    ASSERT_TRUE(monitor->waitForStarted(5000));
    const QByteArray window = WaitForMainWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << monitor->readAllStandardError().toStdString();
    const Geometry g = WindowGeometry(window);

    const QString listPath = m_home.filePath(QStringLiteral("ipignore.dat"));
    auto listed = [&] {
        CIpIgnoreList list(listPath);
        list.Load();
        return list.Copy();
    };
    auto ctl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(m_home.path());
        p.start(qEnvironmentVariable("VANTRELCTL"), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Right click on a panel, then the menu's access key for "A&dd IP to
    // Ignore List"; Escape closes the menu should the entry be disabled.
    auto addFromMenu = [&] {
        const QPoint at = g.pos + QPoint(90, 250);
        XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        QThread::msleep(500);
        XdoTool({QStringLiteral("key"), QStringLiteral("d")});
        QThread::msleep(200);
        XdoTool({QStringLiteral("key"), QStringLiteral("Escape")});
    };
    const quint32 website = *ParseAddress(QStringLiteral("10.199.2.1"));

    ASSERT_TRUE(ctl({QStringLiteral("ignore"), QStringLiteral("add"), QStringLiteral("10.199.2.1")}));
    // The change must be taken up within a second; this is the one wait
    // that is for a time, since the condition is that time.
    QThread::msleep(1500);
    addFromMenu();
    QThread::msleep(1000);
    EXPECT_EQ(listed(), std::vector<quint32>{website}) << "the running monitor still had the address as its website";

    ASSERT_TRUE(ctl({QStringLiteral("ignore"), QStringLiteral("remove"), QStringLiteral("10.199.2.1")}));
    QElapsedTimer t;
    t.start();
    std::vector<quint32> now = listed();
    while (now.empty() && t.elapsed() < 20000) {
        addFromMenu();
        QThread::msleep(500);
        now = listed();
    }
    EXPECT_EQ(now, std::vector<quint32>{website}) << "the menu never added the website back";
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

}  // namespace
