// Setting the clock through systemd-timedated, against a stand-in for its
// org.freedesktop.timedate1 object on a private dbus-daemon that the test
// starts: the call's arguments, its permission to ask the user, a refusal,
// and a bus without the service.
#include "PrivateDbus.h"
#include "QtPrinters.h"
#include "monitor/QtAppEnvironment.h"
#include "tools/timesync/ClockSetter.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace vantrel;

namespace {

class FakeTimedate : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
public:
    QString refuseWith;  // an error name, or empty to accept
    std::optional<qint64> usec;
    bool relative = true;
    bool interactive = false;
    bool mayAskUser = false;

public Q_SLOTS:
    void SetTime(qint64 usecUtc, bool isRelative, bool isInteractive)
    {
        usec = usecUtc;
        relative = isRelative;
        interactive = isInteractive;
        mayAskUser = message().isInteractiveAuthorizationAllowed();
        if (!refuseWith.isEmpty())
            sendErrorReply(refuseWith, QStringLiteral("Automatic time synchronization is enabled"));
    }
};

// Runs the setter on a worker (the call blocks) while this thread serves the
// stand-in; bounded.
ClockSetResult SetFromWorker(IClockSetter& setter, const SystemTime& utc, bool interactive = true)
{
    ClockSetResult result{ClockSetStatus::Refused, QStringLiteral("no answer")};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = setter.SetSystemTime(utc, interactive);
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    return result;
}

TEST(Timedated, SetTimeReachesTheServiceAndItsAnswerCounts)
{
    test::PrivateDbus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon (packaging/debian-packages.txt)";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("service"));
    ASSERT_TRUE(service.isConnected()) << service.lastError().message().toStdString();

    TimedatedClockSetter setter([&bus] {
        return QDBusConnection::connectToBus(bus.address, QStringLiteral("setter"));
    });
    const SystemTime utc{2000, 1, 0, 1, 0, 0, 0, 0};

    // No time service on the bus: the process had no privilege and nobody
    // could help.
    ClockSetResult r = SetFromWorker(setter, utc);
    EXPECT_EQ(r.status, ClockSetStatus::NoPrivilege) << r.detail.toStdString();

    FakeTimedate fake;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/timedate1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.timedate1")));

    r = SetFromWorker(setter, utc);
    EXPECT_EQ(r.status, ClockSetStatus::Set) << r.detail.toStdString();
    ASSERT_TRUE(fake.usec.has_value());
    EXPECT_EQ(*fake.usec, 946684800LL * 1000000);
    EXPECT_FALSE(fake.relative);
    EXPECT_TRUE(fake.interactive);
    EXPECT_TRUE(fake.mayAskUser);

    // At start-up nobody may be asked: neither the argument nor the message
    // allows it.
    r = SetFromWorker(setter, utc, false);
    EXPECT_EQ(r.status, ClockSetStatus::Set) << r.detail.toStdString();
    EXPECT_FALSE(fake.interactive);
    EXPECT_FALSE(fake.mayAskUser);

    fake.refuseWith = QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled");
    r = SetFromWorker(setter, utc);
    EXPECT_EQ(r.status, ClockSetStatus::Refused);
    EXPECT_TRUE(r.detail.contains(fake.refuseWith)) << r.detail.toStdString();

    QDBusConnection::disconnectFromBus(QStringLiteral("setter"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

TEST(Timedated, NoBusMeansNoPrivilege)
{
    QTemporaryDir dir;
    const QString nowhere = QStringLiteral("unix:path=%1/none").arg(dir.path());
    TimedatedClockSetter setter(
        [&] { return QDBusConnection::connectToBus(nowhere, QStringLiteral("nowhere")); });
    const ClockSetResult r = setter.SetSystemTime({2000, 1, 0, 1, 0, 0, 0, 0}, false);
    EXPECT_EQ(r.status, ClockSetStatus::NoPrivilege);
    EXPECT_FALSE(r.detail.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace

#include "TimedatedTest.moc"
