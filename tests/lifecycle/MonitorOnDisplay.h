#pragma once
// The real monitor on an X server of the test's own: each fixture starts a
// private Xvfb (it picks a free display itself, -displayfd) and, where asked,
// a tray host (trayer), so no test ever reaches the desktop it was started
// from. Every helper names its display, so one test can drive two.
//
// The monitor gets a private settings store, data folder and runtime folder,
// and a content server address whose port is reserved by a socket that never
// listens (connections to it are refused, and no other program can take it).
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::test {

// A generous bound against a hang; conditions are polled well within it.
inline constexpr int kPatienceMs = 15000;

// Polls `done` every 50 ms until it holds or timeoutMs pass.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (done())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

inline qlonglong SecondsSinceEpoch()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay()
    {
        for (QProcess* p : {m_tray.get(), m_server.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
        }
    }

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // The screen Xvfb makes, as its -screen argument ("1280x1024x24" unless
    // set before Start).
    void SetScreen(const QString& screen) { m_screen = screen; }

    // Starts Xvfb (1280 x 1024) and, when asked, trayer. False with a reason.
    bool Start(bool withTray, QString* why)
    {
        // A server that ends at once or does not answer on the display it
        // named (another X server took the number) is started again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (StartServer(why) && IsOurs())
                break;
            StopServer();
            m_name.clear();
        }
        if (m_name.isEmpty()) {
            if (why->isEmpty())
                *why = QStringLiteral("Xvfb did not keep a display of its own");
            return false;
        }
        if (!withTray)
            return true;
        return StartTray(why);
    }

    // Starts trayer on this display (also after the monitor started).
    bool StartTray(QString* why)
    {
        // A trayer that ended before its panel showed is started again (seen
        // rarely on a loaded machine); its errors go into the reason.
        QString trayErrors;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_tray = std::make_unique<QProcess>();
            m_tray->setProcessEnvironment(Environment());
            m_tray->start(QStringLiteral("trayer"),
                          {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                           QStringLiteral("right"), QStringLiteral("--widthtype"),
                           QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
            m_tray->waitForStarted(5000);
            // Its panel window shows once it holds the tray selection.
            if (WaitUntil([&] {
                    return !XdoTool({QStringLiteral("search"), QStringLiteral("--class"),
                                     QStringLiteral("trayer")})
                                .isEmpty() ||
                           m_tray->state() == QProcess::NotRunning;
                }) &&
                m_tray->state() != QProcess::NotRunning)
                return true;
            m_tray->kill();
            m_tray->waitForFinished(5000);
            trayErrors += QString::fromLocal8Bit(m_tray->readAllStandardError()) +
                          QStringLiteral("[exit %1, %2] ").arg(m_tray->exitCode()).arg(m_tray->errorString());
        }
        *why = QStringLiteral("trayer did not start: ") + trayErrors;
        return false;
    }

    QString Name() const { return m_name; }

private:
    bool StartServer(QString* why)
    {
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd 1: the server writes its display number to its stdout.
        // -noreset: by default the server resets when its last client leaves
        // (here: the check below), and refuses connections while it does.
        m_server->start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), m_screen,
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset")});
        QByteArray out;
        const bool ok = WaitUntil([&] {
            m_server->waitForReadyRead(50);
            out += m_server->readAllStandardOutput();
            return out.contains('\n') || m_server->state() == QProcess::NotRunning;
        });
        if (!ok || !out.contains('\n')) {
            *why = QStringLiteral("Xvfb did not start: ") +
                   QString::fromLocal8Bit(m_server->readAllStandardError());
            return false;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        return true;
    }

    // The server still runs and answers on the display it named.
    bool IsOurs() const
    {
        return m_server->state() == QProcess::Running &&
               !XdoTool({QStringLiteral("getdisplaygeometry")}).isEmpty();
    }

    void StopServer()
    {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }

public:

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // Runs a program on this display; its standard output, empty on a hang.
    QByteArray Run(const QString& program, const QStringList& args, int timeoutMs = 10000) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.readAllStandardOutput();
    }

    QByteArray XdoTool(const QStringList& args) const
    {
        return Run(QStringLiteral("xdotool"), args).trimmed();
    }

    // The visible windows titled exactly `title`.
    QList<QByteArray> VisibleWindows(const QString& title) const
    {
        const QByteArray ids = XdoTool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
        return ids.isEmpty() ? QList<QByteArray>() : ids.split('\n');
    }

    QRect Geometry(const QByteArray& id) const
    {
        const QByteArray out = XdoTool({QStringLiteral("getwindowgeometry"),
                                        QStringLiteral("--shell"), QString::fromLatin1(id)});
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
        return QRect(x, y, w, h);
    }

    // The monitor's window (titled "Vantrel", 184 pixels wide) when visible.
    QByteArray Monitor() const
    {
        for (const QByteArray& id : VisibleWindows(QStringLiteral("Vantrel"))) {
            if (Geometry(id).width() == 184)
                return id;
        }
        return {};
    }

    QByteArray WaitForMonitor(int timeoutMs = kPatienceMs) const
    {
        QByteArray id;
        WaitUntil([&] { return !(id = Monitor()).isEmpty(); }, timeoutMs);
        return id;
    }

    QImage Screenshot() const
    {
        return QImage::fromData(Run(QStringLiteral("import"),
                                    {QStringLiteral("-window"), QStringLiteral("root"),
                                     QStringLiteral("png:-")}),
                                "PNG");
    }

    void MoveTo(QPoint at) const
    {
        XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    void Click(QPoint at, int button = 1) const
    {
        XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QString::number(button)});
    }
    // Left button down at `from`, moved in steps to `to`, up there.
    void Drag(QPoint from, QPoint to) const
    {
        XdoTool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 5; ++step) {
            const QPoint p = from + (to - from) * step / 5;
            XdoTool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        }
        XdoTool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

private:
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_tray;
    QString m_name;
    QString m_screen = QStringLiteral("1280x1024x24");
};

// One user's monitor set-up: settings, data and runtime folders, and the
// processes started from it (killed at the end if still running).
class MonitorHome {
public:
    MonitorHome()
    {
        m_contentPort = ReserveClosedPort();
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }
    ~MonitorHome()
    {
        for (auto& p : m_procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        if (m_portHolder >= 0)
            ::close(m_portHolder);
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString SettingsFile() const { return Path(QStringLiteral("config/Orvell Software/Vantrel.conf")); }

    void Seed(const QString& key, const QVariant& value) const
    {
        QSettings s(SettingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
    }
    QVariant Stored(const QString& key) const
    {
        QSettings s(SettingsFile(), QSettings::IniFormat);
        return s.value(key);
    }
    // As a user who saw the optimization alert a moment ago.
    void SeedNoAlert() const { Seed(QStringLiteral("Settings/LastTimeAsked"), SecondsSinceEpoch()); }

    // Extra environment for every monitor started from here.
    void SetEnv(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }

    QProcess* Start(const PrivateDisplay& display)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = display.Environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
        env.insert(QStringLiteral("VANTREL_CONTENT_URL"),
                   QStringLiteral("http://127.0.0.1:%1").arg(m_contentPort));
        for (const QString& k : m_extraEnv.keys())
            env.insert(k, m_extraEnv.value(k));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_dir.path());
        p->start(qEnvironmentVariable("VANTREL_EXE"), {});
        EXPECT_TRUE(p->waitForStarted(kPatienceMs)) << p->errorString().toStdString();
        m_procs.push_back(std::move(p));
        return m_procs.back().get();
    }

    bool IsValid() const { return m_dir.isValid() && m_contentPort > 0; }

private:
    // A loopback TCP port bound but never listened on: connecting is refused.
    int ReserveClosedPort()
    {
        m_portHolder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_portHolder < 0 || ::bind(m_portHolder, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(m_portHolder, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        return ntohs(a.sin_port);
    }

    QTemporaryDir m_dir;
    int m_portHolder = -1;
    int m_contentPort = 0;
    QProcessEnvironment m_extraEnv;
    std::vector<std::unique_ptr<QProcess>> m_procs;
};

// A fixture with one private display (and a tray host) and one home.
class MonitorOnDisplayTest : public ::testing::Test {
protected:
    virtual bool WantsTray() const { return false; }

    void SetUp() override
    {
        if (!PrivateDisplay::Available())
            GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_home.IsValid());
        QString why;
        ASSERT_TRUE(m_display.Start(WantsTray(), &why)) << why.toStdString();
    }

    // The monitor's window, which must show; when it does not, what the
    // process said and how it ended.
    QRect WaitForMonitorRect(QProcess* monitor)
    {
        const QByteArray id = m_display.WaitForMonitor();
        if (id.isEmpty()) {
            // Reaps a process that ended (without an event loop QProcess
            // notices that only in a wait).
            monitor->waitForFinished(1000);
            ADD_FAILURE() << "the monitor's window did not show on " << m_display.Name().toStdString()
                          << "; the process " << (monitor->state() == QProcess::NotRunning
                                                       ? "ended with " + std::to_string(monitor->exitCode())
                                                       : std::string("still runs"))
                          << "; its errors: " << monitor->readAllStandardError().constData();
        }
        return id.isEmpty() ? QRect() : m_display.Geometry(id);
    }

    PrivateDisplay m_display;
    MonitorHome m_home;
};

}  // namespace vantrel::test
