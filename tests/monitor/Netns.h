#pragma once
// Two network namespaces joined by a veth pair, made by the test and removed
// at its end: "a" has 10.199.1.1 and "b" 10.199.2.1, on different /24
// networks of one /16 link, both with loopback up. Names carry the pid, so
// parallel runs never meet, and stale ones of dead runs are removed first.
#include "SocketAddress.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantrel::test {

inline bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Removes the namespaces named `prefix` + a process id + anything whose
// process is gone (a test killed by its time-out runs no destructor).
// Namespaces of tests running now are left alone.
inline void RemoveStaleNamespaces(const std::string& prefix)
{
    DIR* dir = opendir("/var/run/netns");
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.find_first_not_of("0123456789", prefix.size()) - prefix.size());
        if (digits.empty() || digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (kill(pid, 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : stale) {
        // What the dead run started in it (snmpd, the monitor) ends too;
        // otherwise it would keep running in a namespace without a name.
        if (FILE* pids = popen(("ip netns pids " + name + " 2>/dev/null").c_str(), "r")) {
            int pid = 0;
            while (std::fscanf(pids, "%d", &pid) == 1)
                if (pid > 1)
                    kill(pid, SIGKILL);
            pclose(pids);
        }
        Run("ip netns del " + name);
    }
}

// The fallback devices that the ipip, sit, gre and vti modules put into every
// network namespace once loaded.
inline bool IsKernelTunnelDevice(const QString& name)
{
    static const QStringList names = {"tunl0",  "sit0",     "gre0",     "gretap0", "erspan0",
                                      "ip_vti0", "ip6_vti0", "ip6tnl0", "ip6gre0"};
    return names.contains(name);
}

class NetnsPair {
public:
    // `prefix` names the test program's namespaces: "vtmon" gives vtmon<pid>a.
    explicit NetnsPair(const std::string& prefix = "vtmon")
    {
        RemoveStaleNamespaces(prefix);
        const std::string pid = std::to_string(getpid());
        a = prefix + pid + "a";
        b = prefix + pid + "b";
        const std::string va = "vtm" + pid + "a", vb = "vtm" + pid + "b";
        ok = Run("ip netns add " + a) && Run("ip netns add " + b) &&
             Run("ip link add " + va + " netns " + a + " type veth peer name " + vb + " netns " + b) &&
             Run("ip -n " + a + " link set lo up") && Run("ip -n " + b + " link set lo up") &&
             Run("ip -n " + a + " addr add 10.199.1.1/16 dev " + va) &&
             Run("ip -n " + b + " addr add 10.199.2.1/16 dev " + vb) && Run("ip -n " + a + " link set " + va + " up") &&
             Run("ip -n " + b + " link set " + vb + " up");
        // No IPv6 chatter (router solicitations, DAD) on the link being measured.
        Run("ip netns exec " + a + " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
        Run("ip netns exec " + b + " sysctl -w net.ipv6.conf.all.disable_ipv6=1");
        if (ok) {
            fdA = open(("/var/run/netns/" + a).c_str(), O_RDONLY | O_CLOEXEC);
            fdB = open(("/var/run/netns/" + b).c_str(), O_RDONLY | O_CLOEXEC);
            ok = fdA >= 0 && fdB >= 0;
        }
    }
    ~NetnsPair()
    {
        if (fdA >= 0)
            close(fdA);
        if (fdB >= 0)
            close(fdB);
        Run("ip netns del " + a);  // takes the veth pair with it
        Run("ip netns del " + b);
    }
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    std::string a, b;
    int fdA = -1, fdB = -1;
    bool ok = false;
};

// The calling thread works in another namespace until the scope ends. Threads
// started meanwhile stay in it; sockets keep the namespace they were made in.
class NetnsScope {
public:
    explicit NetnsScope(int nsFd)
    {
        m_home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        m_ok = m_home >= 0 && setns(nsFd, CLONE_NEWNET) == 0;
    }
    ~NetnsScope()
    {
        if (m_home >= 0) {
            setns(m_home, CLONE_NEWNET);
            close(m_home);
        }
    }
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

// A TCP listener on address:port; -1 on failure.
inline int Listen(int family, const char* address, std::uint16_t port)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage sa{};
    const socklen_t length = SocketAddress(family, address, port, &sa);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0 || listen(fd, 64) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Connects to an IPv4 address, over an IPv6 socket (as ::ffff:a.b.c.d) when
// dualStack is set; -1 on failure.
inline int Connect(const char* address, std::uint16_t port, bool dualStack = false)
{
    const int fd = socket(dualStack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    if (dualStack) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        inet_pton(AF_INET6, ("::ffff:" + std::string(address)).c_str(), &sa.sin6_addr);
        rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address, &sa.sin_addr);
        rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects to an IPv4 address from a given local port, which fixes the
// connection's place in the table (ordered by local address and port first);
// -1 on failure.
inline int ConnectFromPort(const char* address, std::uint16_t port, std::uint16_t localPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_port = htons(localPort);
    to.sin_port = htons(port);
    inet_pton(AF_INET, address, &to.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Sends n bytes on `from` and reads them all on `to` (loopback or veth:
// both ends are ours). False on any error.
inline bool Transfer(int from, int to, std::size_t n)
{
    std::string chunk(64 * 1024, 'x');
    std::string sink(64 * 1024, '\0');
    std::size_t sent = 0, got = 0;
    for (int guard = 0; got < n && guard < 100000; ++guard) {
        if (sent < n) {
            const ssize_t s = send(from, chunk.data(), std::min(chunk.size(), n - sent), MSG_DONTWAIT);
            if (s > 0)
                sent += std::size_t(s);
        }
        const ssize_t r = recv(to, sink.data(), sink.size(), MSG_DONTWAIT);
        if (r > 0)
            got += std::size_t(r);
        else if (r == 0)
            return false;
        else
            usleep(100);
    }
    return got == n;
}

// A TCP connection from namespace a to an IPv6 address of namespace b; both
// ends kept open. -1 on failure.
inline int Connect6(const char* address, std::uint16_t port)
{
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage sa{};
    const socklen_t length = SocketAddress(AF_INET6, address, port, &sa);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

inline int Listen6(const char* address, std::uint16_t port)
{
    return Listen(AF_INET6, address, port);
}

// Turns IPv6 back on in both namespaces of a pair (NetnsPair turns it off),
// on loopback and on the veth ends. False on failure.
inline bool EnableIpv6(const NetnsPair& ns)
{
    const std::string pid = std::to_string(getpid());
    bool ok = true;
    for (const std::string& n : {ns.a, ns.b})
        ok = ok && Run("ip netns exec " + n + " sysctl -w net.ipv6.conf.all.disable_ipv6=0") &&
             Run("ip netns exec " + n + " sysctl -w net.ipv6.conf.default.disable_ipv6=0") &&
             Run("ip netns exec " + n + " sysctl -w net.ipv6.conf.lo.disable_ipv6=0");
    return ok && Run("ip netns exec " + ns.a + " sysctl -w net.ipv6.conf.vtm" + pid + "a.disable_ipv6=0") &&
           Run("ip netns exec " + ns.b + " sysctl -w net.ipv6.conf.vtm" + pid + "b.disable_ipv6=0");
}

#define VANTREL_REQUIRE_ROOT()                                                   \
    do {                                                                         \
        if (geteuid() != 0)                                                      \
            GTEST_SKIP() << "network namespaces need root";                      \
    } while (0)

}  // namespace vantrel::test
