// vantrelctl speedtest [--url URL] [--json]: the download test of the
// connection panel without its window, recorded in "clearpace.dat" as the
// panel records it. Ctrl-C cancels it (nothing is recorded then). Only a test
// whose server answered 2xx and that ran its eleven seconds is recorded;
// anything else exits 1 with the reason (JSON "outcome" and "reason").
#include "cli/CliOutput.h"
#include "cli/Subcommand.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "tools/speedtest/CClearpaceHistory.h"
#include "tools/speedtest/CTransferThread.h"
#include "core/ClearpaceRate.h"

#include <QJsonDocument>
#include <QJsonObject>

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

struct Result {
    const char* outcome = "ok";  // ok, failed, cancelled, not_recorded
    QString reason;              // why it is not "ok"
    std::uint64_t bytes = 0;
    std::uint32_t startTick = 0;
    std::uint32_t endTick = 0;
    std::uint64_t rate = 0;      // bytes per second
    std::uint64_t recorded = 0;  // bits per second stored in the history
};

void Report(bool json, const Result& r)
{
    const bool ok = std::string_view(r.outcome) == "ok";
    if (json) {
        QJsonObject o{{"outcome", QLatin1String(r.outcome)},
                      {"bytes", qint64(r.bytes)},
                      {"start_tick", qint64(r.startTick)},
                      {"end_tick", qint64(r.endTick)},
                      {"rate", qint64(r.rate)},
                      {"recorded", qint64(r.recorded)}};
        if (!ok)
            o.insert("reason", r.reason);
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        return;
    }
    if (ok)
        std::printf("%llu bytes in %.3f s: %llu bytes per second, %llu bits per second recorded\n",
                    static_cast<unsigned long long>(r.bytes), double(r.endTick - r.startTick) / 1000.0,
                    static_cast<unsigned long long>(r.rate), static_cast<unsigned long long>(r.recorded));
    else if (std::string_view(r.outcome) == "not_recorded")
        std::printf("%llu bytes in %.3f s: %llu bytes per second, not recorded\n",
                    static_cast<unsigned long long>(r.bytes), double(r.endTick - r.startTick) / 1000.0,
                    static_cast<unsigned long long>(r.rate));
    else
        std::printf("%s, nothing recorded\n", r.outcome);
}

// Runs the test; the history is touched only by a test that ran to its end.
Result RunTest(const QString& url, bool json)
{
    Result r;
    std::atomic<std::uint32_t> startTick{0};
    CTransferThread worker;
    worker.SetUrl(url);
    worker.SetStartedCallback([&startTick] { startTick.store(TickCount()); });
    const CInternetSession::Handle session = worker.SessionHandle();
    if (!json)
        std::fprintf(stderr, "%s %s\n", qPrintable(strings::Load(strings::IDS_CONNECTING)), qPrintable(url));
    if (!worker.Start()) {
        r.outcome = "failed";
        r.reason = strings::Load(strings::IDS_ERROR_STARTING_DOWNLOAD);
        return r;
    }

    // Connecting: until the first byte, the worker's end (it fails, or its
    // watchdog gives up on an answer that does not come), or Ctrl-C.
    while (startTick.load() == 0 && !worker.IsFinished() && !g_interrupted)
        std::this_thread::sleep_for(kPoll);
    if (startTick.load() != 0 && !g_interrupted && !worker.IsFinished()) {
        // Downloading: eleven seconds, Ctrl-C, or the worker's failure.
        if (!json)
            std::fprintf(stderr, "%s\n", qPrintable(strings::Load(strings::IDS_DOWNLOADING)));
        const std::uint32_t start = startTick.load();
        while (!g_interrupted && worker.State() != TransferState::Failed) {
            const std::uint32_t elapsed = TickCount() - start;
            if (elapsed >= kTestMs)
                break;
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                kPoll, std::chrono::milliseconds(kTestMs - elapsed)));
        }
    }
    r.startTick = startTick.load();
    r.endTick = TickCount();
    r.bytes = worker.Bytes();
    const TransferState state = worker.State();
    const QString failure = worker.FailureReason();
    session.Close();
    worker.WaitFinished(1000);
    if (g_interrupted) {
        r.outcome = "cancelled";
        r.reason = QStringLiteral("the test was interrupted");
        return r;
    }
    if (state == TransferState::Failed || r.startTick == 0 || r.bytes == 0) {
        r.outcome = "failed";
        r.reason = state == TransferState::Failed ? failure
                   : r.startTick == 0            ? QStringLiteral("the download did not start")
                                                 : QString::fromLatin1(strings::kSpeedTestNoData);
        return r;
    }

    r.rate = ClearpaceRate(r.bytes, r.startTick, r.endTick);
    QString error;
    const auto recorded = RecordClearpaceResult(r.rate * 8, QString::fromLatin1(CClearpaceHistory::kFileName), &error);
    if (!recorded) {
        r.outcome = "not_recorded";
        r.reason = error.isEmpty() ? QStringLiteral("the history was not written") : error;
        return r;
    }
    r.recorded = *recorded;
    return r;
}

int RunSpeedTest(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    const QString url =
        TakeOption(args, QStringLiteral("--url"), SettingsStore::Instance().Get(settings::ClearpaceLoc));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("speedtest: unexpected argument '%1'").arg(args.first()));
    PlainMessages();
    if (StdoutWasClosed()) {
        // Nothing is measured or recorded that nobody could be told about.
        return FinishOutput(1);
    }

    const InterruptGuard guard;
    const Result r = RunTest(url, json);
    const std::string_view outcome(r.outcome);
    if (outcome == "failed")
        PrintError(QString::fromLatin1(strings::kSpeedTestFailed).arg(r.reason));
    else if (outcome == "not_recorded")
        PrintError(QStringLiteral("The result was not recorded: %1.").arg(r.reason));
    Report(json, r);
    return FinishOutput(outcome == "ok" ? 0 : outcome == "cancelled" ? 130 : 1);
}

const Registration registration{"speedtest", "speedtest [--url URL] [--json]",
                                "the download test; records the result", &RunSpeedTest};

}  // namespace

}  // namespace vantrel::cli
