#pragma once
// Support for tests that run the real monitor under the test's own X server
// (tests/TestMain.cpp starts one through tests/run-with-display.sh, with a
// tray host): a private settings store and data folder per test, a content
// server that is a closed loopback port, xdotool to find and drive windows.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A loopback TCP port that refuses every connection for as long as this
// object lives: bound (so no one else can take it) but not listening.
class ClosedPort {
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return m_port; }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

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
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QDir().mkpath(QFileInfo(SettingsFile()).path());
    }
    void TearDown() override
    {
        for (QProcess* p : m_procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
            delete p;
        }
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

    // Starts the monitor; in the network namespace `netns` when one is named.
    QProcess* Start(const QStringList& args = {}, const QString& netns = {})
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(m_env);
        p->setWorkingDirectory(m_home.path());
        if (netns.isEmpty())
            p->start(qEnvironmentVariable("VANTREL_EXE"), args);
        else
            p->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns,
                                                       qEnvironmentVariable("VANTREL_EXE")} + args);
        m_procs.push_back(p);
        EXPECT_TRUE(p->waitForStarted(3000));
        return p;
    }

    ClosedPort m_contentServer;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    std::vector<QProcess*> m_procs;
};

}  // namespace vantrel::test
