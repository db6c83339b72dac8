// Times of the steps the tests check only for a hang: a second start that
// finds the running monitor and ends (the goal: within 1 s), a close while
// the statistics thread is stuck in a network call (500 ms of waiting plus
// 50 ms of pause), and a blocked read that a session close ends (the goal:
// within 100 ms). Beside them in the same run, the baseline of every start:
// a program that does nothing (/bin/true).
#include "content/SendHttpRequest.h"
#include "http/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program to its end; its standard output when `out` is given.
bool RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr)
{
    std::string command;
    for (const std::string& a : argv)
        command += "'" + a + "' ";
    FILE* p = popen((command + "2>/dev/null").c_str(), "r");
    if (!p)
        return false;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        if (out)
            *out += buffer;
    return pclose(p) == 0;
}

void ProgramThatDoesNothing(benchmark::State& state)
{
    for (auto _ : state)
        RunProgram({"/bin/true"});
}
BENCHMARK(ProgramThatDoesNothing)->Unit(benchmark::kMillisecond)->UseRealTime();

// A running primary, then second starts, each to its end.
void SecondStartEnds(benchmark::State& state)
{
    const std::string name = "vantrel-bench-" + std::to_string(getpid());
    pid_t primary = 0;
    const char* argv[] = {SINGLE_INSTANCE_PROBE, name.c_str(), "600000", nullptr};
    if (posix_spawn(&primary, SINGLE_INSTANCE_PROBE, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        state.SkipWithError("cannot start the primary");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it listens
    for (auto _ : state) {
        std::string out;
        RunProgram({SINGLE_INSTANCE_PROBE, name, "0"}, &out);
        if (out.rfind("secondary", 0) != 0) {
            state.SkipWithError("the second start did not find the primary");
            break;
        }
    }
    kill(primary, SIGKILL);
    waitpid(primary, nullptr, 0);
}
BENCHMARK(SecondStartEnds)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the close to the end of the process, with the statistics thread stuck
// in a read from a loopback port that takes connections and never answers.
void CloseWithAStuckWorker(benchmark::State& state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 64);  // connections wait in the backlog, unanswered
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (auto _ : state) {
        std::string out;
        RunProgram({STUCK_CLOSE_PROBE, std::to_string(ntohs(a.sin_port))}, &out);
        const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        if (out.rfind("closing ", 0) != 0) {
            state.SkipWithError("the probe did not close");
            break;
        }
        state.SetIterationTime(double(ended - std::atoll(out.c_str() + 8)) / 1000.0);
    }
    ::close(listener);
}
BENCHMARK(CloseWithAStuckWorker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// From the session's close to the return of a read that waits for data.
void SessionCloseEndsARead(benchmark::State& state)
{
    LoopbackServer server([](const std::string&) {
        return LoopbackServer::Reply{"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes", true};
    });
    for (auto _ : state) {
        vantrel::CInternetSession session("Vantrel");
        std::unique_ptr<vantrel::CHttpFile> file;
        if (!vantrel::SendHttpRequest(QString::fromStdString(server.Url("/")), std::nullopt, session, &file)) {
            state.SkipWithError("request failed");
            break;
        }
        char block[1024];
        auto read = std::async(std::launch::async, [&] { return file->Read(block, sizeof block); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // blocked by now
        const auto closed = Clock::now();
        session.GetHandle().Close();
        read.wait();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - closed).count());
    }
}
BENCHMARK(SessionCloseEndsARead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
