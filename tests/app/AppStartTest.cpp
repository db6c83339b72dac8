// The real monitor under the test's X server: one instance per user, the
// optimization alert of a first start, the data folder.
#include "QtPrinters.h"
#include "app/WindowPlacement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace {

QString Monitor()
{
    return qEnvironmentVariable("VANTREL_EXE");
}

// Runs xdotool and returns its standard output (window ids, one a line).
QByteArray XdoTool(const QStringList& args, int timeoutMs = 3000)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput().trimmed();
}

// Waits until a visible window with this exact title exists; its id or empty.
QByteArray WaitForWindow(const QString& title, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QByteArray ids = XdoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"),
                                        QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
        if (!ids.isEmpty())
            return ids.split('\n').first();
        QThread::msleep(50);
    }
    return {};
}

class AppStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (make test provides one)";
        ASSERT_TRUE(m_home.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        // No traffic leaves the machine: the content server is a closed port.
        m_env.insert(QStringLiteral("VANTREL_CONTENT_URL"), QStringLiteral("http://127.0.0.1:9"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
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
    // Seeds the store as a user who saw the alert a moment ago and whose
    // window was placed before (a stored placement is what lets
    // "StartMinimized" start hidden).
    void SeedSettings(int startMinimized)
    {
        vantrel::WindowPlacement placement;
        placement.normal = QRect(QPoint(40, 30), QPoint(40 + 184, 30 + 425));
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QSettings s(SettingsFile(), QSettings::IniFormat);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        s.setValue(QStringLiteral("Settings/LastTimeAsked"), static_cast<qlonglong>(now));
        s.setValue(QStringLiteral("Settings/StartMinimized"), startMinimized);
        s.setValue(QStringLiteral("Settings/WinPos"), placement.Encode());
        s.sync();
    }
    QProcess* Start(const QStringList& args = {})
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(m_env);
        p->setWorkingDirectory(m_home.path());
        p->start(Monitor(), args);
        m_procs.push_back(p);
        EXPECT_TRUE(p->waitForStarted(3000));
        return p;
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    std::vector<QProcess*> m_procs;
};

TEST_F(AppStart, FirstStartShowsTheAlertAndStoresTheTime)
{
    QProcess* monitor = Start();
    const QByteArray alert = WaitForWindow(QStringLiteral("Optimization Alert!"), 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no alert window appeared";

    // The time is stored before the alert is answered, in the native file.
    QSettings stored(SettingsFile(), QSettings::IniFormat);
    const qlonglong last = stored.value(QStringLiteral("Settings/LastTimeAsked")).toLongLong();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(now), 30.0);

    // Answer No (Escape): the monitor goes on to its main window.
    XdoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(alert)});
    XdoTool({QStringLiteral("key"), QStringLiteral("--window"), QString::fromLatin1(alert),
             QStringLiteral("Escape")});
    EXPECT_FALSE(WaitForWindow(QStringLiteral("Vantrel"), 10000).isEmpty());
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

TEST_F(AppStart, SecondStartRaisesTheFirstAndEnds)
{
    SeedSettings(/*startMinimized=*/1);
    QProcess* first = Start();
    // Started hidden: only the tray icon shows. Give it time to come up.
    QThread::msleep(1500);
    ASSERT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(WaitForWindow(QStringLiteral("Vantrel"), 200).isEmpty());

    QElapsedTimer t;
    t.start();
    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // The first one is still there, and now shows its window.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(WaitForWindow(QStringLiteral("Vantrel"), 5000).isEmpty());
}

TEST_F(AppStart, DataFolderBecomesTheCurrentDirectory)
{
    SeedSettings(0);
    QProcess* monitor = Start({QStringLiteral("--data-folder")});
    ASSERT_FALSE(WaitForWindow(QStringLiteral("Vantrel"), 10000).isEmpty());
    const QString expected = m_home.filePath(QStringLiteral("data/vantrel"));
    EXPECT_TRUE(QFileInfo(expected).isDir());
    const QString cwd =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(monitor->processId())).symLinkTarget();
    EXPECT_EQ(QFileInfo(cwd).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
}

}  // namespace
