#pragma once
// Support for tests that run the real monitor under the test's X server
// (tests/run-with-display.sh provides DISPLAY and a tray host): a private
// settings store and data folder per test, a content server that is a closed
// loopback port, xdotool to find and drive windows.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display and a tray host (make test provides them)";
        ASSERT_TRUE(m_home.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        // No traffic leaves the machine: the content server is a closed port.
        m_env.insert(QStringLiteral("VANTREL_CONTENT_URL"), QStringLiteral("http://127.0.0.1:9"));
        // Nor do hop-count probes towards whatever website the machine talks to.
        m_env.insert(QStringLiteral("VANTREL_TRACE_PROBE"), QStringLiteral("none"));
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

    QProcess* Start(const QStringList& args = {})
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(m_env);
        p->setWorkingDirectory(m_home.path());
        p->start(qEnvironmentVariable("VANTREL_EXE"), args);
        m_procs.push_back(p);
        EXPECT_TRUE(p->waitForStarted(3000));
        return p;
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    std::vector<QProcess*> m_procs;
};

}  // namespace vantrel::test
