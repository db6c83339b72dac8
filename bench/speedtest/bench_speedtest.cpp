// The speed test's ceiling: how fast its download worker (1,024-byte reads,
// counted as it goes) takes in a file from nginx on loopback. run.sh serves
// the file and runs curl's own download of the same URL beside it.
#include "tools/speedtest/CTransferThread.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void WorkerReadsTheFile(benchmark::State& state)
{
    const char* url = std::getenv("VANTREL_BENCH_URL");
    const char* size = std::getenv("VANTREL_BENCH_BYTES");
    if (!url || !size) {
        state.SkipWithError("VANTREL_BENCH_URL and VANTREL_BENCH_BYTES are not set (run bench/speedtest/run.sh)");
        return;
    }
    const std::uint64_t bytes = std::strtoull(size, nullptr, 10);
    std::uint64_t total = 0;
    for (auto _ : state) {
        // The settings store is not read for the proxy when "CurrTransRate"
        // is absent: the session uses the environment, which run.sh clears.
        vantrel::CTransferThread worker;
        worker.SetUrl(QString::fromUtf8(url));
        if (!worker.Start()) {
            state.SkipWithError("the worker did not start");
            return;
        }
        // Done once the whole file is counted (the worker then starts it
        // again); a poll of 1 ms is 0.1 % of a second's transfer.
        while (worker.Bytes() < bytes && !worker.IsFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::uint64_t got = worker.Bytes();
        worker.SessionHandle().Close();
        worker.WaitFinished(5000);
        if (got < bytes) {
            state.SkipWithError("the download ended early");
            return;
        }
        total += got;
    }
    state.SetBytesProcessed(std::int64_t(total));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = double(usage.ru_maxrss);
}
BENCHMARK(WorkerReadsTheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
