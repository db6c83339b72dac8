// Throughput of the HTTP helper reading a large body 1,024 bytes at a time, as
// the speed test does. run.sh serves the file from nginx on loopback and runs
// curl on the same URL beside it.
#include "content/SendHttpRequest.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

namespace {

void ReadWholeBody(benchmark::State& state)
{
    const char* url = std::getenv("VANTREL_BENCH_URL");
    if (!url) {
        state.SkipWithError("VANTREL_BENCH_URL is not set (run bench/http/run.sh)");
        return;
    }
    const std::int64_t block = state.range(0);
    std::vector<char> buffer(std::size_t(block) + 1);
    std::int64_t total = 0;
    for (auto _ : state) {
        vantrel::CInternetSession session("Linvara", vantrel::ProxyAccess::Direct);
        std::unique_ptr<vantrel::CHttpFile> file;
        if (!vantrel::SendHttpRequest(QString::fromUtf8(url), std::nullopt, session, &file)) {
            state.SkipWithError("request failed");
            return;
        }
        std::int64_t n;
        while ((n = file->Read(buffer.data(), block)) == block)
            total += n;
        if (n < 0) {
            state.SkipWithError("read failed");
            return;
        }
        total += n;
    }
    state.SetBytesProcessed(total);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = double(usage.ru_maxrss);
}
BENCHMARK(ReadWholeBody)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
