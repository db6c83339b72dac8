// vantrelctl stats stopped for 7 s (SIGSTOP, what a suspend or a paused
// virtual machine looks like to it) while a 2 Mbit/s flow runs, in namespaces
// of the test's own: no rate it prints is a spike of the stopped time, and
// none is printed before one was measured.
#include "Netns.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantrel::test;

namespace {

constexpr double kLineKb = 2'000'000 / 1024.0;  // tbf's 2 Mbit/s in the rate's kilobits

struct Line {
    bool known = false;
    double rate = 0;  // kb
    bool afterStop = false;
};

// Collects vantrelctl's lines until `count` more arrived or 15 s passed.
void ReadLines(QProcess& p, std::vector<Line>& lines, std::size_t count, bool afterStop)
{
    const std::size_t want = lines.size() + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (lines.size() < want && std::chrono::steady_clock::now() < deadline) {
        if (!p.canReadLine() && !p.waitForReadyRead(200))
            continue;
        while (p.canReadLine() && lines.size() < want) {
            const QByteArray text = p.readLine().trimmed();
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
            EXPECT_TRUE(o.contains("rate")) << text.toStdString();
            lines.push_back({o["rate"].isDouble(), o["rate"].toDouble(), afterStop});
        }
    }
}

void SetTimeouts(int fd)
{
    const timeval t{0, 200'000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

TEST(StatsPause, AStoppedStatsPrintsNoSpikeAndNoRateBeforeMeasuringOne)
{
    VANTREL_REQUIRE_ROOT();
    NetnsPair ns("vtgap");
    ASSERT_TRUE(ns.ok);
    // Shaped on the sender's side of the link: b sends at most 2 Mbit/s.
    const std::string linkB = "vtm" + std::to_string(getpid()) + "b";
    if (!vantrel::test::Run("tc -n " + ns.b + " qdisc add dev " + linkB + " root tbf rate 2mbit burst 16kb latency 100ms"))
        GTEST_SKIP() << "this kernel has no tbf queueing discipline";

    int listener = -1, client = -1;
    {
        NetnsScope inB(ns.fdB);
        ASSERT_TRUE(inB.ok());
        listener = Listen(AF_INET, "10.199.2.1", 8081);
    }
    ASSERT_GE(listener, 0);
    {
        NetnsScope inA(ns.fdA);
        ASSERT_TRUE(inA.ok());
        client = Connect("10.199.2.1", 8081);
    }
    ASSERT_GE(client, 0);
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    SetTimeouts(server);
    SetTimeouts(client);

    // b streams to a for at most 30 s; a reads everything.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> received{0};
    const auto flowEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::thread sender([&] {
        const std::string chunk(16 * 1024, 'x');
        while (!stop && std::chrono::steady_clock::now() < flowEnd)
            send(server, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    });
    std::thread reader([&] {
        std::string sink(64 * 1024, '\0');
        while (!stop && std::chrono::steady_clock::now() < flowEnd) {
            const ssize_t r = recv(client, sink.data(), sink.size(), 0);
            if (r > 0)
                received += std::uint64_t(r);
        }
    });
    const auto finish = [&] {
        stop = true;
        sender.join();
        reader.join();
        for (const int fd : {client, server, listener})
            close(fd);
    };
    // A second of the flow before measuring: past TCP's slow start.
    for (int i = 0; i < 100 && received < 250'000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (received < 250'000) {
        finish();
        FAIL() << "the flow did not start: " << received << " bytes";
    }

    QTemporaryDir dir;
    QProcess ctl;
    ctl.setWorkingDirectory(dir.path());
    ctl.start("ip", {"netns", "exec", QString::fromStdString(ns.a), VANTRELCTL, "stats", "--json"});
    std::vector<Line> lines;
    if (ctl.waitForStarted(5000)) {
        ReadLines(ctl, lines, 12, false);  // 3 s
        // `ip netns exec` and vantrelctl execute their successors in place:
        // the process id is the statistics loop's.
        kill(pid_t(ctl.processId()), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(7));
        kill(pid_t(ctl.processId()), SIGCONT);
        ReadLines(ctl, lines, 16, true);  // 4 s
    }
    ctl.kill();
    ctl.waitForFinished(5000);
    finish();

    ASSERT_GE(lines.size(), 28u) << ctl.readAllStandardError().toStdString();
    EXPECT_FALSE(lines.front().known) << "a rate before any interval was measured: " << lines.front().rate;
    bool measuredBefore = false, measuredAfter = false, unknownAfter = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (!l.known) {
            unknownAfter |= l.afterStop;
            continue;
        }
        EXPECT_LE(l.rate, 1.5 * kLineKb) << "line " << i << (l.afterStop ? ", after the stop" : "");
        (l.afterStop ? measuredAfter : measuredBefore) |= l.rate > 0.5 * kLineKb;
    }
    EXPECT_TRUE(measuredBefore) << "the flow was not measured before the stop";
    EXPECT_TRUE(measuredAfter) << "the flow was not measured after the stop";
    EXPECT_TRUE(unknownAfter) << "the stopped time was not left out";
}

}  // namespace
