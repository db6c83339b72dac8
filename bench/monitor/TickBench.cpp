// One full statistics tick (user address, interface totals, the whole TCP
// table for the website) over the kernel back end, with 1,000 and 10,000
// established loopback connections, half of them IPv6 (::1), for each website
// rule, beside `ss -tn state established` listing the same table in the same
// run. All are timed in wall-clock time.
//
// Three cases a rule: "walk", a table that changed before every tick (a fresh
// probe, so a full walk); "flowing", one probe while data moves on an open
// connection (one byte between ticks: the last-connection rule keeps its
// rows, the busiest rule walks with tcp_info); "steady", one probe over a
// table where nothing moves (neither walks). Loopback connections never
// qualify as the website; so, where it may (root), the benchmark runs in a
// network namespace of its own whose loopback device also carries
// 10.1.0.1/24, 10.2.0.1/24, 2001:db8:1::1/64 and 2001:db8:2::1/64: the
// clients connect from the first of each family to the second, so every
// client row qualifies (10,000 candidates at 10,000 connections) and the
// busiest rule pays for its per-connection book and its choice too. Without
// the privilege it uses 127.0.0.1 and ::1 and says so.
#include "monitor/BusiestConnection.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/CNetProbe.h"
#include "monitor/HostResolver.h"
#include "monitor/MibProvider.h"

#include "SocketAddress.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace vantrel;

// No name service in a benchmark: loopback peers are never the website anyway.
struct NoResolver final : IHostResolver {
    std::optional<QString> HostName() override { return std::nullopt; }
    std::optional<quint32> Resolve(const QString&) override { return std::nullopt; }
    std::optional<QString> ReverseLookup(quint32) override { return std::nullopt; }
};

// Where the connections go: the namespace's addresses, or loopback.
struct Addresses {
    const char* client4 = "127.0.0.1";
    const char* server4 = "127.0.0.1";
    const char* client6 = "::1";
    const char* server6 = "::1";
};

Addresses& Ends()
{
    static Addresses ends;
    return ends;
}

// A network namespace of the benchmark's own with qualifying addresses on
// its loopback device; false (and the machine's namespace) where it cannot.
bool EnterOwnNamespace()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    for (const char* command : {"ip link set lo up", "ip addr add 10.1.0.1/24 dev lo", "ip addr add 10.2.0.1/24 dev lo",
                                "ip addr add 2001:db8:1::1/64 dev lo nodad",
                                "ip addr add 2001:db8:2::1/64 dev lo nodad"}) {
        if (std::system((std::string(command) + " >/dev/null 2>&1").c_str()) != 0)
            return false;
    }
    Ends() = {"10.1.0.1", "10.2.0.1", "2001:db8:1::1", "2001:db8:2::1"};
    return true;
}

class Connections {
public:
    ~Connections()
    {
        for (int fd : m_clients)
            close(fd);
        if (m_toHolder >= 0)
            close(m_toHolder);  // the holder exits
        if (m_holder > 0)
            waitpid(m_holder, nullptr, 0);
    }

    // n connections, every second one over IPv6.
    bool Grow(std::size_t n)
    {
        if (m_holder <= 0 && !StartHolder())
            return false;
        while (m_clients.size() < n) {
            const bool v6 = m_clients.size() % 2 == 1;
            const int family = v6 ? AF_INET6 : AF_INET;
            const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_storage from{}, to{};
            const socklen_t length = SocketAddress(family, v6 ? Ends().client6 : Ends().client4, 0, &from);
            SocketAddress(family, v6 ? Ends().server6 : Ends().server4, v6 ? m_port6 : m_port4, &to);
            const int rc = fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), length) != 0
                               ? -1
                               : connect(fd, reinterpret_cast<sockaddr*>(&to), length);
            if (rc != 0) {
                std::perror("benchmark: connect");
                if (fd >= 0)
                    close(fd);
                return false;
            }
            m_clients.push_back(fd);
        }
        return true;
    }

    // One byte on one of the connections (the holder never reads them; a
    // socket buffer takes thousands).
    void Nudge()
    {
        if (m_clients.empty())
            return;
        const char byte = 'x';
        (void)!send(m_clients[m_next++ % m_clients.size()], &byte, 1, MSG_DONTWAIT);
    }

private:
    bool StartHolder()
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string path = HolderPath();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(Ends().server4),
                        const_cast<char*>(Ends().server6), nullptr};
        const int rc = posix_spawn(&m_holder, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_toHolder = in[1];
        if (rc != 0)
            return false;
        char line[32] = {};
        const ssize_t got = read(out[0], line, sizeof line - 1);
        close(out[0]);
        int p4 = 0, p6 = 0;
        if (got <= 0 || std::sscanf(line, "%d %d", &p4, &p6) != 2)
            return false;
        m_port4 = static_cast<std::uint16_t>(p4);
        m_port6 = static_cast<std::uint16_t>(p6);
        return m_port4 != 0 && m_port6 != 0;
    }

    static std::string HolderPath()
    {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir(self, n > 0 ? std::size_t(n) : 0);
        return dir.substr(0, dir.rfind('/')) + "/bench_connection_holder";
    }

    pid_t m_holder = -1;
    int m_toHolder = -1;
    std::uint16_t m_port4 = 0;
    std::uint16_t m_port6 = 0;
    std::vector<int> m_clients;
    std::size_t m_next = 0;
};

Connections& Pool()
{
    static Connections pool;
    return pool;
}

enum class Case { Walk, Flowing, Steady };

void Tick(benchmark::State& state, std::size_t connections, WebsiteRule rule, Case kind)
{
    if (!Pool().Grow(connections)) {
        state.SkipWithError("could not open the connections");
        return;
    }
    QTemporaryDir dir;
    CIpIgnoreList ignore(dir.filePath("ipignore.dat"));
    std::unique_ptr<CNetProbe> probe;
    quint64 walks = 0;
    for (auto _ : state) {
        if (kind == Case::Walk || !probe) {
            if (probe)
                walks += probe->TableWalks();
            probe = std::make_unique<CNetProbe>(ignore, std::make_unique<SystemMibProvider>(),
                                                std::make_shared<NoResolver>());
            probe->SetWebsiteRule(rule);
        }
        if (kind == Case::Flowing) {
            state.PauseTiming();
            Pool().Nudge();
            state.ResumeTiming();
        }
        probe->UpdateUserAddress();
        probe->UpdateTotals();
        probe->UpdateWebsite();
        benchmark::DoNotOptimize(probe->WebsiteAddress());
    }
    walks += probe ? probe->TableWalks() : 0;
    state.counters["rows"] = double(2 * connections);  // both ends are on this machine
    state.counters["walks"] = benchmark::Counter(double(walks), benchmark::Counter::kAvgIterations);
}

void Ss(benchmark::State& state, std::size_t connections)
{
    if (!Pool().Grow(connections)) {
        state.SkipWithError("could not open the connections");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("ss"), const_cast<char*>("-tn"), const_cast<char*>("state"),
                    const_cast<char*>("established"), nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        int status = 0;
        if (posix_spawnp(&pid, "ss", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ss failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["rows"] = double(2 * connections);
}

}  // namespace

int main(int argc, char** argv)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    qunsetenv("VANTREL_MIB_BACKEND");
    if (EnterOwnNamespace())
        std::fprintf(stderr, "connections between 10.1.0.1 and 10.2.0.1, 2001:db8:1::1 and 2001:db8:2::1 "
                             "in a namespace of the benchmark's own\n");
    else
        std::fprintf(stderr, "no namespace of its own (not root): loopback connections, none of them a website\n");
    // Interleaved so that the connection pool only grows.
    const struct {
        const char* name;
        WebsiteRule rule;
    } rules[] = {{"last", WebsiteRule::Last}, {"busiest", WebsiteRule::Busiest}};
    const struct {
        const char* name;
        Case kind;
    } cases[] = {{"walk", Case::Walk}, {"flowing", Case::Flowing}, {"steady", Case::Steady}};
    for (const std::size_t n : {std::size_t(1000), std::size_t(10000)}) {
        for (const auto& c : cases)
            for (const auto& r : rules)
                benchmark::RegisterBenchmark(
                    ("tick-" + std::string(c.name) + "/" + r.name + "/" + std::to_string(n)).c_str(), Tick, n,
                    r.rule, c.kind)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ss/" + std::to_string(n)).c_str(), Ss, n)
            ->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
