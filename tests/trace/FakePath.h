#pragma once
// A simulated path for the prober seam: routers that answer "time-to-live
// exceeded" in turn, then the destination. Single probes can be made silent
// or answered otherwise, and one time-to-live can hold its probe until the
// trace is canceled.
#include "tools/traceroute/EchoProber.h"
#include "tools/traceroute/TraceRoute.h"

#include <QString>

#include <atomic>
#include <ostream>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel {
// GoogleTest shows addresses in their text form.
inline void PrintTo(const TraceAddress& address, std::ostream* out)
{
    *out << FormatTraceAddress(address).toStdString();
}
}  // namespace vantrel

namespace vantrel::test {

inline constexpr std::uint32_t Ip(int a, int b, int c, int d)
{
    return std::uint32_t(a) | std::uint32_t(b) << 8 | std::uint32_t(c) << 16 | std::uint32_t(d) << 24;
}

struct FakePath {
    std::vector<std::uint32_t> routers;
    std::uint32_t destination = Ip(10, 9, 9, 9);
    // (probe number from 0 within the whole run) answered otherwise.
    std::map<int, ProbeResult> byProbe;
    // Probes with these times-to-live, or with one from `silentFrom` on (0:
    // none), get no answer.
    std::set<int> silentTtls;
    int silentFrom = 0;
    // Probes with this time-to-live wait for the canceler (at most 20 s).
    int holdAtTtl = 0;
};

class FakeProber final : public IEchoProber {
public:
    FakeProber(FakePath path, std::shared_ptr<ProbeCanceler> canceler)
        : m_path(std::move(path)), m_canceler(std::move(canceler))
    {
    }
    ProbeKind Kind() const override { return ProbeKind::Raw; }

    ProbeResult Probe(const TraceAddress& destination, int ttl, std::chrono::milliseconds) override
    {
        const int n = m_probes++;
        ttls.push_back(ttl);
        if (ttl == m_path.holdAtTtl) {
            held.store(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(m_canceler && m_canceler->IsCanceled()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return {icmp::ProbeStatus::Canceled, 0, 0};
        }
        if (auto it = m_path.byProbe.find(n); it != m_path.byProbe.end())
            return it->second;
        if (m_path.silentTtls.count(ttl) || (m_path.silentFrom > 0 && ttl >= m_path.silentFrom))
            return {icmp::ProbeStatus::TimedOut, 0, 0};
        if (std::size_t(ttl) <= m_path.routers.size())
            return {icmp::ProbeStatus::TtlExpired, m_path.routers[std::size_t(ttl - 1)], std::uint32_t(ttl)};
        return {icmp::ProbeStatus::Reply, destination, 7};
    }

    std::vector<int> ttls;
    static inline std::atomic<bool> held{false};

private:
    FakePath m_path;
    std::shared_ptr<ProbeCanceler> m_canceler;
    int m_probes = 0;
};

// Routes the threads' probers to a FakePath while in scope.
class FakePathScope {
public:
    explicit FakePathScope(FakePath path)
    {
        FakeProber::held.store(false);
        SetEchoProberFactory([path](std::shared_ptr<ProbeCanceler> canceler, bool) {
            OpenedProber o;
            o.prober = std::make_unique<FakeProber>(path, std::move(canceler));
            return o;
        });
    }
    ~FakePathScope() { SetEchoProberFactory({}); }
    FakePathScope(const FakePathScope&) = delete;
    FakePathScope& operator=(const FakePathScope&) = delete;
};

}  // namespace vantrel::test
