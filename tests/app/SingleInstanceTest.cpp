#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

QString Probe()
{
    return qEnvironmentVariable("PROBE");
}

QString UniqueName()
{
    return QStringLiteral("vantrel-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

std::unique_ptr<QProcess> StartProbe(const QString& name, int holdMs,
                                     const QStringList& prefix = {})
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::SeparateChannels);
    if (prefix.isEmpty()) {
        p->start(Probe(), {name, QString::number(holdMs)});
    } else {
        p->start(prefix.first(), prefix.mid(1) + QStringList{Probe(), name, QString::number(holdMs)});
    }
    return p;
}

TEST(SingleInstance, SimultaneousStartsMakeExactlyOnePrimary)
{
    for (int round = 0; round < 5; ++round) {
        const QString name = UniqueName();
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int i = 0; i < 6; ++i)
            procs.push_back(StartProbe(name, 1500));
        int primaries = 0, secondaries = 0;
        QByteArray primaryOut;
        for (auto& p : procs) {
            ASSERT_TRUE(p->waitForFinished(5000));
            const QByteArray out = p->readAllStandardOutput();
            if (out.startsWith("primary")) {
                ++primaries;
                primaryOut = out;
            } else if (out.startsWith("secondary")) {
                ++secondaries;
            }
        }
        EXPECT_EQ(primaries, 1) << "round " << round;
        EXPECT_EQ(secondaries, 5) << "round " << round;
        // Every second start asked the primary to come forward.
        EXPECT_EQ(primaryOut.count("activated"), 5) << primaryOut.constData();
    }
}

TEST(SingleInstance, SecondStartEndsAndAsksThePrimary)
{
    const QString name = UniqueName();
    auto primary = StartProbe(name, 3000);
    ASSERT_TRUE(primary->waitForReadyRead(3000));
    ASSERT_TRUE(primary->readAllStandardOutput().startsWith("primary"));

    auto second = StartProbe(name, 0);
    ASSERT_TRUE(second->waitForFinished(10000));  // a bound against a hang only
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardOutput().startsWith("secondary"));
    ASSERT_TRUE(primary->waitForReadyRead(2000));
    EXPECT_TRUE(primary->readAllStandardOutput().contains("activated"));
    primary->kill();
    primary->waitForFinished();
}

TEST(SingleInstance, PeerOfAnotherUserIsIgnored)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    const QString name = UniqueName();
    auto primary = StartProbe(name, 4000);
    ASSERT_TRUE(primary->waitForReadyRead(3000));
    ASSERT_TRUE(primary->readAllStandardOutput().startsWith("primary"));

    // The same name from the "nobody" user: the primary must not obey.
    auto stranger = StartProbe(name, 0, {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                         QStringLiteral("--regid=65534"),
                                         QStringLiteral("--clear-groups")});
    ASSERT_TRUE(stranger->waitForFinished(5000));
    EXPECT_FALSE(stranger->readAllStandardOutput().startsWith("secondary"));
    primary->waitForReadyRead(300);
    EXPECT_FALSE(primary->readAllStandardOutput().contains("activated"));
    primary->kill();
    primary->waitForFinished();
}

}  // namespace
