#pragma once
// A machine as people have them, in network namespaces made by the test:
//
//   container "c" 172.17.0.2 --veth-- [br0 172.17.0.1] host "h" [up0 10.201.0.1] --veth-- "i" 10.201.0.2
//
// The host routes between its container bridge and its uplink, whose far end
// ("i", the Internet) routes the container network back to it. The bridge is
// made before the uplink, so it has the lower interface index, as Docker's
// bridge has once a USB or dock network card is plugged in after it.
// A tunnel (TunnelForwarder) stands in for a VPN: tun devices at both ends
// whose packets a user-space forwarder carries in UDP over the uplink.
// Names carry the pid; IPv6 is off so that only the test's traffic moves.
#include "Netns.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

namespace vantrel::test {

class UplinkTopology {
public:
    explicit UplinkTopology(const std::string& prefix = "vtup")
    {
        RemoveStaleNamespaces(prefix);
        const std::string pid = std::to_string(getpid());
        h = prefix + pid + "h";
        i = prefix + pid + "i";
        c = prefix + pid + "c";
        ok = true;
        for (const std::string& n : {h, i, c}) {
            ok = ok && Run("ip netns add " + n) && Run("ip -n " + n + " link set lo up") &&
                 Run("ip netns exec " + n + " sysctl -w net.ipv6.conf.all.disable_ipv6=1") &&
                 Run("ip netns exec " + n + " sysctl -w net.ipv6.conf.default.disable_ipv6=1");
        }
        ok = ok && Run("ip -n " + h + " link add br0 type bridge") &&
             Run("ip -n " + h + " addr add 172.17.0.1/16 dev br0") && Run("ip -n " + h + " link set br0 up") &&
             Run("ip link add up0 netns " + h + " type veth peer name isp0 netns " + i) &&
             Run("ip -n " + h + " addr add 10.201.0.1/24 dev up0") && Run("ip -n " + h + " link set up0 up") &&
             Run("ip -n " + i + " addr add 10.201.0.2/24 dev isp0") && Run("ip -n " + i + " link set isp0 up") &&
             Run("ip -n " + h + " route add default via 10.201.0.2") &&
             Run("ip -n " + i + " route add 172.17.0.0/16 via 10.201.0.1") &&
             Run("ip netns exec " + h + " sysctl -w net.ipv4.ip_forward=1") &&
             Run("ip link add vc1 netns " + h + " type veth peer name eth0 netns " + c) &&
             Run("ip -n " + h + " link set vc1 master br0") && Run("ip -n " + h + " link set vc1 up") &&
             Run("ip -n " + c + " addr add 172.17.0.2/16 dev eth0") && Run("ip -n " + c + " link set eth0 up") &&
             Run("ip -n " + c + " route add default via 172.17.0.1");
        if (ok) {
            fdH = open(("/var/run/netns/" + h).c_str(), O_RDONLY | O_CLOEXEC);
            fdI = open(("/var/run/netns/" + i).c_str(), O_RDONLY | O_CLOEXEC);
            fdC = open(("/var/run/netns/" + c).c_str(), O_RDONLY | O_CLOEXEC);
            ok = fdH >= 0 && fdI >= 0 && fdC >= 0;
        }
    }
    ~UplinkTopology()
    {
        for (int fd : {fdH, fdI, fdC})
            if (fd >= 0)
                close(fd);
        for (const std::string& n : {h, i, c})
            Run("ip netns del " + n);
    }
    UplinkTopology(const UplinkTopology&) = delete;
    UplinkTopology& operator=(const UplinkTopology&) = delete;

    std::string h, i, c;
    int fdH = -1, fdI = -1, fdC = -1;
    bool ok = false;
};

// One end of a tunnel: a tun device in a namespace and a UDP socket that
// carries its packets to the other end. The device lives as long as the
// object.
class TunnelEnd {
public:
    TunnelEnd(int nsFd, const char* device, const char* localIp, std::uint16_t localPort, const char* peerIp,
              std::uint16_t peerPort)
    {
        std::promise<bool> ready;
        std::future<bool> started = ready.get_future();
        m_thread = std::thread([=, this, &ready] {
            NetnsScope in(nsFd);
            bool okay = in.ok() && Open(device, localIp, localPort, peerIp, peerPort);
            ready.set_value(okay);
            if (okay)
                Loop();
        });
        m_ok = started.get();
    }
    ~TunnelEnd()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : {m_tun, m_udp})
            if (fd >= 0)
                close(fd);
    }
    TunnelEnd(const TunnelEnd&) = delete;
    TunnelEnd& operator=(const TunnelEnd&) = delete;
    bool ok() const { return m_ok; }

private:
    bool Open(const char* device, const char* localIp, std::uint16_t localPort, const char* peerIp,
              std::uint16_t peerPort)
    {
        m_tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (m_tun < 0)
            return false;
        ifreq ifr{};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(ifr.ifr_name, device, IFNAMSIZ - 1);
        if (ioctl(m_tun, TUNSETIFF, &ifr) != 0)
            return false;
        m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_storage local{}, peer{};
        const socklen_t length = SocketAddress(AF_INET, localIp, localPort, &local);
        SocketAddress(AF_INET, peerIp, peerPort, &peer);
        return m_udp >= 0 && bind(m_udp, reinterpret_cast<sockaddr*>(&local), length) == 0 &&
               connect(m_udp, reinterpret_cast<sockaddr*>(&peer), length) == 0;
    }
    void Loop()
    {
        std::vector<char> packet(65536);
        while (!m_stop) {
            pollfd fds[2] = {{m_tun, POLLIN, 0}, {m_udp, POLLIN, 0}};
            if (poll(fds, 2, 100) <= 0)
                continue;
            for (int k = 0; k < 64; ++k) {  // a burst at a time, both ways
                const ssize_t fromTun = read(m_tun, packet.data(), packet.size());
                if (fromTun > 0)
                    send(m_udp, packet.data(), std::size_t(fromTun), 0);
                const ssize_t fromUdp = recv(m_udp, packet.data(), packet.size(), 0);
                if (fromUdp > 0)
                    (void)!write(m_tun, packet.data(), std::size_t(fromUdp));
                if (fromTun <= 0 && fromUdp <= 0)
                    break;
            }
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_tun = -1;
    int m_udp = -1;
    bool m_ok = false;
};

}  // namespace vantrel::test
