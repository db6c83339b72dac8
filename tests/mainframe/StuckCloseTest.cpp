// Closing while the statistics thread is stuck in a network call: the close
// waits 500 ms in all, pauses 50 ms and ends the process around the worker,
// with status 0 and without an abort. How fast is for the benchmarks.
#include "monitor/CAutodialGuard.h"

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
    // 500 ms wait + 50 ms pause first; the upper figure only bounds a hang,
    // below the 30 s that the stuck read would last.
    std::printf("close took %lld ms\n", static_cast<long long>(took));
    EXPECT_GE(took, 540);
    EXPECT_LT(took, 20000);
    for (QTcpSocket* s : held)
        delete s;
}

// A keep-alive request waits on a content server that never answers; the
// monitor closes meanwhile and ends with status 0, not with an abort.
TEST(StuckClose, WhileAKeepAliveRequestIsInFlight)
{
    if (!vantrel::CAutodialGuard().IsOnline())
        GTEST_SKIP() << "no default route: the keep-alive sends nothing";
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTREL_CONTENT_URL", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    probe.setProcessEnvironment(env);
    probe.start(qEnvironmentVariable("PROBE"), {"keepalive"});
    ASSERT_TRUE(probe.waitForStarted(5000));

    // The server holds the whole keep-alive request before the close. The
    // content thread asks the same server for its version file on its own
    // connection; that one is held unanswered too.
    std::vector<QTcpSocket*> held;
    std::vector<QByteArray> requests;
    const auto keepAliveArrived = [&] {
        for (const QByteArray& r : requests)
            if (r.startsWith("GET /sorvane/ HTTP/1.0\r\n") && r.contains("\r\n\r\n"))
                return true;
        return false;
    };
    QElapsedTimer limit;
    limit.start();
    while (!keepAliveArrived() && limit.elapsed() < 20000 && probe.state() == QProcess::Running) {
        // Both requests may come in one accept round: take every pending one.
        silent.waitForNewConnection(20);
        while (silent.hasPendingConnections()) {
            held.push_back(silent.nextPendingConnection());
            requests.emplace_back();
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            held[i]->waitForReadyRead(20);
            requests[i] += held[i]->readAll();
        }
    }
    QByteArray seen;
    for (const QByteArray& r : requests)
        seen += r + "----\n";
    ASSERT_TRUE(keepAliveArrived()) << seen.constData();
    probe.write("close\n");
    ASSERT_TRUE(probe.waitForFinished(20000)) << "the close waited for the keep-alive";
    const QByteArray out = probe.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("closing "));
    // Ended around the worker, not through the static destructors it may
    // still be using.
    EXPECT_FALSE(out.contains("not stuck")) << out.constData();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().constData();
    EXPECT_EQ(probe.exitCode(), 0);
    qDeleteAll(held);
}

// The statistics thread waits for the answer to a message box; the monitor
// closes while the box is open and ends with status 0.
TEST(StuckClose, WhileAWorkersMessageBoxIsOpen)
{
    QProcess probe;
    probe.start(qEnvironmentVariable("PROBE"), {"prompt"});
    ASSERT_TRUE(probe.waitForFinished(20000)) << "the close hung with the box open";
    EXPECT_TRUE(probe.readAllStandardOutput().startsWith("closing ")) << "no box showed";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().constData();
    EXPECT_EQ(probe.exitCode(), 0);
}

}  // namespace
