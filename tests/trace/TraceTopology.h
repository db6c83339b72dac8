#pragma once
// A client, three routers and a destination, each in a network namespace of
// the test's own, joined in a line by veth pairs:
//
//   client 10.201.0.1 - .0.2 r1 .1.1 - .1.2 r2 .2.1 - .2.2 r3 .3.1 - 10.201.3.2 destination
//
// and the same line over IPv6, link i being fd00:201:0:i::/64 (client
// fd00:201::1, destination fd00:201:0:3::2).
// The routers forward and send ICMP and ICMPv6 without a rate limit. Beyond
// the line:
//   - 10.250.0.0/16 and fd00:250::/64 have no route at r3, which answers
//     "net unreachable" (ICMPv6: "no route");
//   - 10.203.0.0/24 loops between r1 and r2;
//   - 10.204.0.0/24 and fd00:204::/64 are dropped silently by r2.
// Names are "vttr<pid><role>", so parallel runs never meet; namespaces of the
// prefix left by a run that died are removed first. The client's /etc/hosts
// (for `ip netns exec`) names r1, r2 and the destination, not r3, and
// dest6.trace.test, a name with only an IPv6 address.
#include "monitor/Netns.h"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace vantrel::test {

class TraceTopology {
public:
    static constexpr const char* kPrefix = "vttr";
    enum Role { Client, R1, R2, R3, Dest, kRoles };

    TraceTopology()
    {
        RemoveStale();
        const std::string pid = std::to_string(getpid());
        const char* roles[kRoles] = {"c", "r1", "r2", "r3", "d"};
        for (int i = 0; i < kRoles; ++i)
            ns[i] = kPrefix + pid + roles[i];
        ok = true;
        for (int i = 0; i < kRoles && ok; ++i) {
            ok = Run("ip netns add " + ns[i]) && Run("ip -n " + ns[i] + " link set lo up");
            // No ICMP rate limit at all (per peer or machine-wide); no router
            // solicitations or address autoconfiguration to wait for.
            ok = ok && Exec(i, "sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0 "
                               "net.ipv6.icmp.ratelimit=0 net.ipv6.conf.all.disable_ipv6=0 "
                               "net.ipv6.conf.default.accept_ra=0 net.ipv6.conf.default.autoconf=0");
        }
        for (int i = 0; i + 1 < kRoles && ok; ++i) {
            const std::string a = "vtr" + pid + char('a' + i) + "l", b = "vtr" + pid + char('a' + i) + "r";
            const std::string net = "10.201." + std::to_string(i) + ".";
            const std::string net6 = "fd00:201:0:" + std::to_string(i) + "::";
            ok = Run("ip link add " + a + " netns " + ns[i] + " type veth peer name " + b + " netns " + ns[i + 1]) &&
                 Run("ip -n " + ns[i] + " addr add " + net + "1/24 dev " + a) &&
                 Run("ip -n " + ns[i + 1] + " addr add " + net + "2/24 dev " + b) &&
                 // nodad: usable at once, not after duplicate address detection
                 Run("ip -n " + ns[i] + " addr add " + net6 + "1/64 dev " + a + " nodad") &&
                 Run("ip -n " + ns[i + 1] + " addr add " + net6 + "2/64 dev " + b + " nodad") &&
                 Run("ip -n " + ns[i] + " link set " + a + " up") && Run("ip -n " + ns[i + 1] + " link set " + b + " up");
        }
        for (int r : {R1, R2, R3})
            ok = ok && Exec(r, "sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1");
        ok = ok && Route(Client, "default via 10.201.0.2") && Route(R1, "default via 10.201.1.2") &&
             Route(R2, "10.201.0.0/24 via 10.201.1.1") && Route(R2, "default via 10.201.2.2") &&
             Route(R3, "10.201.0.0/23 via 10.201.2.1") && Route(Dest, "default via 10.201.3.1") &&
             Route(R1, "10.203.0.0/24 via 10.201.1.2") && Route(R2, "10.203.0.0/24 via 10.201.1.1") &&
             Route(R2, "blackhole 10.204.0.0/24") && Route6(Client, "default via fd00:201:0:0::2") &&
             Route6(R1, "default via fd00:201:0:1::2") && Route6(R2, "fd00:201:0:0::/64 via fd00:201:0:1::1") &&
             Route6(R2, "default via fd00:201:0:2::2") && Route6(R3, "fd00:201:0:0::/64 via fd00:201:0:2::1") &&
             Route6(R3, "fd00:201:0:1::/64 via fd00:201:0:2::1") && Route6(Dest, "default via fd00:201:0:3::1") &&
             Route6(R2, "blackhole fd00:204::/64");
        if (ok) {
            // Read by `ip netns exec` in place of the machine's files: no name
            // server beyond the namespace's own loopback.
            const std::string etc = "/etc/netns/" + ns[Client];
            ::mkdir("/etc/netns", 0755);
            ::mkdir(etc.c_str(), 0755);
            std::ofstream(etc + "/hosts") << "127.0.0.1 localhost\n10.201.0.2 r1.trace.test\n"
                                             "10.201.1.2 r2.trace.test\n10.201.3.2 dest.trace.test\n"
                                             "fd00:201::2 r1.trace.test\nfd00:201:0:1::2 r2.trace.test\n"
                                             "fd00:201:0:3::2 dest6.trace.test\n";
            std::ofstream(etc + "/resolv.conf") << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
        }
        for (int i = 0; i < kRoles && ok; ++i) {
            fd[i] = open(("/var/run/netns/" + ns[i]).c_str(), O_RDONLY | O_CLOEXEC);
            ok = fd[i] >= 0;
        }
    }

    ~TraceTopology()
    {
        for (int i = 0; i < kRoles; ++i) {
            if (fd[i] >= 0)
                close(fd[i]);
            Remove(ns[i]);
        }
    }
    TraceTopology(const TraceTopology&) = delete;
    TraceTopology& operator=(const TraceTopology&) = delete;

    // Runs a command inside a namespace.
    bool Exec(int role, const std::string& command) const
    {
        return Run("ip netns exec " + ns[role] + " " + command);
    }

    std::array<std::string, kRoles> ns;
    std::array<int, kRoles> fd{-1, -1, -1, -1, -1};
    bool ok = false;

private:
    bool Route(int role, const std::string& route) const { return Run("ip -n " + ns[role] + " route add " + route); }
    bool Route6(int role, const std::string& route) const
    {
        return Run("ip -6 -n " + ns[role] + " route add " + route);
    }

    static void Remove(const std::string& name)
    {
        if (name.empty())
            return;
        Run("ip netns del " + name);  // takes its veth ends with it
        Run("rm -rf /etc/netns/" + name);
    }

    // Namespaces of the prefix whose process is gone.
    static void RemoveStale()
    {
        FILE* list = popen("ip netns list 2>/dev/null", "r");
        if (!list)
            return;
        char line[256];
        while (std::fgets(line, sizeof line, list)) {
            std::string name(line);
            name = name.substr(0, name.find_first_of(" \n"));
            if (name.rfind(kPrefix, 0) != 0)
                continue;
            const std::string digits = name.substr(std::char_traits<char>::length(kPrefix));
            const long pid = std::strtol(digits.c_str(), nullptr, 10);
            if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                Remove(name);
        }
        pclose(list);
    }
};

}  // namespace vantrel::test
