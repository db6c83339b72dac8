// vantrelctl speedtest [--url URL] [--json]: the download test of the
// connection panel without its window, recorded in "clearpace.dat" as the
// panel records it. Ctrl-C cancels it (nothing is recorded then).
#include "cli/Subcommand.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "tools/speedtest/CClearpaceHistory.h"
#include "tools/speedtest/CTransferThread.h"
#include "core/ClearpaceRate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <thread>

namespace vantrel::cli {

namespace {

// The dialog's test: eleven ticks of one second from the first byte.
constexpr std::uint32_t kTestMs = 11 * 1000;
constexpr auto kPoll = std::chrono::milliseconds(20);

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int)
{
    g_interrupted = 1;
}

// SIGINT and SIGTERM cancel the test while this lives.
class InterruptGuard {
public:
    InterruptGuard()
    {
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = &OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptGuard()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

void Report(bool json, const char* outcome, std::uint64_t bytes, std::uint32_t startTick,
            std::uint32_t endTick, std::uint64_t rate, std::uint64_t recorded)
{
    if (json) {
        std::printf("{\"outcome\": \"%s\", \"bytes\": %llu, \"start_tick\": %u, \"end_tick\": %u, "
                    "\"rate\": %llu, \"recorded\": %llu}\n",
                    outcome, static_cast<unsigned long long>(bytes), unsigned(startTick),
                    unsigned(endTick), static_cast<unsigned long long>(rate),
                    static_cast<unsigned long long>(recorded));
        return;
    }
    if (std::string_view(outcome) == "ok")
        std::printf("%llu bytes in %.3f s: %llu bytes per second, %llu bits per second recorded\n",
                    static_cast<unsigned long long>(bytes), double(endTick - startTick) / 1000.0,
                    static_cast<unsigned long long>(rate), static_cast<unsigned long long>(recorded));
    else
        std::printf("%s, nothing recorded\n", outcome);
}

int RunSpeedTest(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    const QString url =
        TakeOption(args, QStringLiteral("--url"), SettingsStore::Instance().Get(settings::ClearpaceLoc));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("speedtest: unexpected argument '%1'").arg(args.first()));

    const InterruptGuard guard;
    std::atomic<std::uint32_t> startTick{0};
    CTransferThread worker;
    worker.SetUrl(url);
    worker.SetStartedCallback([&startTick] { startTick.store(TickCount()); });
    const CInternetSession::Handle session = worker.SessionHandle();
    if (!json)
        std::fprintf(stderr, "%s %s\n", qPrintable(strings::Load(strings::IDS_CONNECTING)),
                     qPrintable(url));
    if (!worker.Start()) {
        std::fprintf(stderr, "vantrelctl: %s\n",
                     qPrintable(strings::Load(strings::IDS_ERROR_STARTING_DOWNLOAD)));
        return 1;
    }

    // Connecting: until the first byte, the request fails, or Ctrl-C.
    while (startTick.load() == 0 && !worker.IsFinished() && !g_interrupted)
        std::this_thread::sleep_for(kPoll);
    if (startTick.load() == 0) {
        session.Close();
        worker.WaitFinished(1000);
        const bool cancelled = g_interrupted != 0;
        if (!cancelled)
            std::fprintf(stderr, "vantrelctl: speedtest: the request for %s failed\n", qPrintable(url));
        Report(json, cancelled ? "cancelled" : "failed", 0, 0, 0, 0, 0);
        return cancelled ? 130 : 1;
    }

    // Downloading: eleven seconds, or Ctrl-C. A broken line stops the
    // count but not the clock, as in the dialog.
    if (!json)
        std::fprintf(stderr, "%s\n", qPrintable(strings::Load(strings::IDS_DOWNLOADING)));
    const std::uint32_t start = startTick.load();
    while (!g_interrupted) {
        const std::uint32_t elapsed = TickCount() - start;
        if (elapsed >= kTestMs)
            break;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            kPoll, std::chrono::milliseconds(kTestMs - elapsed)));
    }
    const std::uint32_t end = TickCount();
    const std::uint64_t bytes = worker.Bytes();
    session.Close();
    worker.WaitFinished(1000);
    if (g_interrupted) {
        Report(json, "cancelled", bytes, start, end, 0, 0);
        return 130;
    }

    const std::uint64_t rate = ClearpaceRate(bytes, start, end);
    QString error;
    const auto recorded = RecordClearpaceResult(rate * 8, QString::fromLatin1(CClearpaceHistory::kFileName), &error);
    if (rate != 0 && !recorded)
        std::fprintf(stderr, "vantrelctl: speedtest: the result was not recorded: %s\n", qPrintable(error));
    Report(json, "ok", bytes, start, end, rate, recorded.value_or(0));
    return 0;
}

const Registration registration{"speedtest", "speedtest [--url URL] [--json]",
                                "the download test; records the result", &RunSpeedTest};

}  // namespace

}  // namespace vantrel::cli
