// Closing while the statistics thread is stuck in a network call: the close
// waits 500 ms in all, pauses 50 ms and ends the process around the worker,
// with status 0 and without an abort. How fast is for the benchmarks.
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

TEST(StuckClose, EndsAfterItsWaitWithStatusZero)
{
    // A server on loopback that accepts and never says anything.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> held;

    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(qEnvironmentVariable("PROBE"), {QString::number(silent.serverPort())});
    ASSERT_TRUE(probe.waitForStarted(5000));

    // Accept the probe's connection (and hold it open) until it says it closes.
    QElapsedTimer limit;
    limit.start();
    QByteArray out;
    while (!out.contains('\n') && limit.elapsed() < 20000 && probe.state() == QProcess::Running) {
        if (silent.waitForNewConnection(20))
            held.push_back(silent.nextPendingConnection());
        probe.waitForReadyRead(20);
        out += probe.readAllStandardOutput();
    }
    ASSERT_TRUE(out.startsWith("closing ")) << out.constData()
                                            << probe.readAllStandardError().constData();
    const qint64 closingAt = out.mid(8, out.indexOf('\n') - 8).toLongLong();

    ASSERT_TRUE(probe.waitForFinished(20000)) << "the close waited for the stuck worker";
    const qint64 endedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const qint64 took = endedAt - closingAt;
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().constData();
    EXPECT_EQ(probe.exitCode(), 0);
    // Not stuck past the close: the worker was abandoned, not waited for.
    EXPECT_FALSE(probe.readAllStandardOutput().contains("not stuck"));
    // 500 ms wait + 50 ms pause first; the upper figure only bounds a hang
    // (the stuck read would last 30 s).
    std::printf("close took %lld ms\n", static_cast<long long>(took));
    EXPECT_GE(took, 540);
    EXPECT_LT(took, 10000);
    for (QTcpSocket* s : held)
        delete s;
}

}  // namespace
