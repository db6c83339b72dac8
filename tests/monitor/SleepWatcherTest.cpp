// Hearing logind's PrepareForSleep on a private dbus-daemon that the test
// starts, where the test owns org.freedesktop.login1 as logind would; and
// doing nothing, quietly, where there is no bus.
#include "PrivateDbus.h"
#include "monitor/QtAppEnvironment.h"
#include "monitor/SleepWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantrel;

namespace {

QDBusMessage PrepareForSleep(bool sleeping)
{
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"),
                                                QStringLiteral("PrepareForSleep"));
    m << sleeping;
    return m;
}

// Runs the event loop until `done` or 10 s.
template <typename F>
bool Await(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::vector<std::string> g_messages;
void Collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        g_messages.push_back(text.toStdString());
}

TEST(SleepWatcher, ResumeFromLogindIsHeardAndNobodyElseCanFakeIt)
{
    test::PrivateDbus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon (package dbus) to stand in for the system bus";
    QDBusConnection logind = QDBusConnection::connectToBus(bus.address, QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected()) << logind.lastError().message().toStdString();
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection imposter = QDBusConnection::connectToBus(bus.address, QStringLiteral("imposter"));
    ASSERT_TRUE(imposter.isConnected());

    int suspending = 0, resumed = 0;
    {
        SleepWatcher watcher(nullptr, bus.address);
        ASSERT_TRUE(watcher.IsListening());
        QObject::connect(&watcher, &SleepWatcher::Suspending, [&] { ++suspending; });
        QObject::connect(&watcher, &SleepWatcher::Resumed, [&] { ++resumed; });

        // The subscription reaches the bus a moment after the constructor:
        // announce the sleep until it is heard.
        ASSERT_TRUE(Await([&] {
            if (suspending == 0)
                logind.send(PrepareForSleep(true));
            return suspending > 0;
        }));
        EXPECT_EQ(resumed, 0);

        // Another client sends the same signal: the bus routes by sender, so
        // it never arrives. The round trip on the imposter's connection makes
        // sure the bus handled its signal before logind's.
        ASSERT_TRUE(imposter.send(PrepareForSleep(false)));
        imposter.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
        ASSERT_TRUE(logind.send(PrepareForSleep(false)));
        ASSERT_TRUE(Await([&] { return resumed > 0; }));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(resumed, 1) << "the imposter's signal was heard too";
    }
    // Gone with the watcher: its own connection is closed and nothing more
    // arrives.
    logind.send(PrepareForSleep(false));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(resumed, 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("imposter"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
}

TEST(SleepWatcher, WithoutABusItQuietlyDoesNothing)
{
    QTemporaryDir dir;
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    {
        SleepWatcher nowhere(nullptr, QStringLiteral("unix:path=%1/none").arg(dir.path()));
        EXPECT_FALSE(nowhere.IsListening());
        // The machine's system bus: absent in containers and CI, where the
        // watcher must neither fail nor speak; present on a desktop.
        SleepWatcher system;
        if (!QDBusConnection::systemBus().isConnected()) {
            EXPECT_FALSE(system.IsListening());
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();
}

}  // namespace
