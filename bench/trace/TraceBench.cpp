// One whole trace (three probes a hop) and one hop count to a destination
// behind three routers, with UDP and raw probes, beside tracepath tracing the
// same destination in the same run. bench/trace/run.sh builds the namespaces
// and names the client's in VANTREL_BENCH_NETNS; the process moves into it
// before anything is timed, and tracepath, started from here, runs there too.
#include "monitor/IpAddress.h"
#include "tools/traceroute/EchoProber.h"
#include "tools/traceroute/TraceRoute.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Declared for posix_spawnp, so each tracepath started by Tracepath gets this process's
// environment.
extern char** environ;

namespace {

using namespace vantrel;

std::uint32_t Destination()
{
    // VANTREL_BENCH_DEST overrides the destination; without it the default address is used, and
    // text that ParseAddress rejects becomes 0 through value_or.
    const char* d = std::getenv("VANTREL_BENCH_DEST");
    return ParseAddress(QString::fromLatin1(d ? d : "10.201.3.2")).value_or(0);
}

void Trace(benchmark::State& state, ProbeKind kind)
{
    // The prober is opened once, outside the timed loop, so only the traces are measured; with no
    // prober the benchmark is skipped and reports opened.error.
    OpenedProber opened = OpenEchoProber(kind, nullptr);
    if (!opened.prober) {
        state.SkipWithError(qPrintable(opened.error));
        return;
    }
    const std::uint32_t dest = Destination();
    int rows = 0;
    for (auto _ : state) {
        // Reset on each iteration, so after the loop the "hops" counter holds the hop records of
        // the last trace only, not a sum over all iterations.
        rows = 0;
        RunTrace(*opened.prober, dest, TraceOptions{}, [&](const HopRecord&) { ++rows; });
    }
    state.counters["hops"] = rows;
}

void HopCount(benchmark::State& state, ProbeKind kind)
{
    OpenedProber opened = OpenEchoProber(kind, nullptr);
    if (!opened.prober) {
        state.SkipWithError(qPrintable(opened.error));
        return;
    }
    // Like rows above, hops keeps only the last iteration's result, and 0 when CountHops gives no
    // count.
    int hops = 0;
    for (auto _ : state)
        hops = CountHops(*opened.prober, Destination()).hops.value_or(0);
    state.counters["hops"] = hops;
}

void Tracepath(benchmark::State& state)
{
    // dest must outlive the loop, because argv points into its bytes.
    const QByteArray dest = FormatAddress(Destination()).toLatin1();
    // -n prints numeric addresses and -m 32 caps the hops. The const_casts only satisfy
    // posix_spawnp's non-const argv, which it does not write through.
    char* argv[] = {const_cast<char*>("tracepath"), const_cast<char*>("-n"), const_cast<char*>("-m"),
                    const_cast<char*>("32"), const_cast<char*>(dest.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null so tracepath's lines do not mix with the benchmark's
    // report; standard error is left as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "tracepath", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("tracepath could not be started");
            break;
        }
        int status = 0;
        // Waiting for the child inside the loop makes each iteration time one whole tracepath run.
        // A spawn failure or a nonzero or signalled exit skips the benchmark and stops its loop.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tracepath failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Real time, because the runs mostly wait on replies and on a child process, which this process's
// CPU time would not show.
BENCHMARK_CAPTURE(Trace, udp, ProbeKind::Udp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Trace, raw, ProbeKind::Raw)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HopCount, udp, ProbeKind::Udp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Tracepath)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The namespace is joined before benchmark::Initialize, so every benchmark runs in it, and the
    // tracepath children inherit it. O_CLOEXEC keeps the descriptor out of those children.
    if (const char* ns = std::getenv("VANTREL_BENCH_NETNS")) {
        const int fd = open(ns, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            std::perror(ns);
            return 1;
        }
        // Closing the descriptor after setns keeps the process in the joined namespace.
        close(fd);
    } else {
        std::fprintf(stderr, "bench_trace: run it through bench/trace/run.sh, which makes the namespaces\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
