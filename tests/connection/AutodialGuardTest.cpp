#include "monitor/CAutodialGuard.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using vantrel::CAutodialGuard;
using RouteCheck = CAutodialGuard::RouteCheck;

namespace {

// Runs `body` on a thread of its own in a fresh, empty network namespace (the
// namespace is per thread; commands it starts with std::system inherit it, and
// it goes away with the thread). False when the process may not make one.
bool InOwnNetworkNamespace(const std::function<void()>& body)
{
    bool made = false;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        made = true;
        body();
    });
    t.join();
    return made;
}

void Shell(const std::string& command)
{
    ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

TEST(AutodialGuard, OnlineFollowsTheDefaultRoute)
{
    struct Case {
        const char* what;
        const char* setup;  // ip commands after the veth pair is up
        RouteCheck expected;
    };
    const Case cases[] = {
        {"no default route", "true", RouteCheck::NoDefaultRoute},
        {"IPv4 default route", "ip route add default via 10.9.9.2", RouteCheck::DefaultRoute},
        {"IPv6 default route", "ip -6 route add default dev vt0", RouteCheck::DefaultRoute},
        {"unreachable default", "ip route add unreachable default",
         RouteCheck::NoDefaultRoute},
        {"default only in another table", "ip route add default via 10.9.9.2 table 100",
         RouteCheck::NoDefaultRoute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool made = InOwnNetworkNamespace([&] {
            Shell("ip link set lo up && ip link add vt0 type veth peer name vt1 && "
                "ip link set vt0 up && ip link set vt1 up && ip addr add 10.9.9.1/24 dev vt0");
            Shell(c.setup);
            EXPECT_EQ(CAutodialGuard::CheckDefaultRoute(), c.expected);
            const CAutodialGuard guard;
            EXPECT_EQ(guard.IsOnline(), c.expected == RouteCheck::DefaultRoute);
        });
        if (!made)
            GTEST_SKIP() << "cannot make a network namespace here (needs CAP_SYS_ADMIN)";
    }
}

// One datagram of a route dump, built by hand.
class Dump {
public:
    // An RTM_NEWROUTE with prefix length dstLen, in table (RTA_TABLE too).
    Dump& Route(std::uint8_t dstLen, std::uint32_t table, std::uint8_t type = RTN_UNICAST)
    {
        std::vector<std::uint8_t> payload(NLMSG_ALIGN(sizeof(rtmsg)));
        rtmsg route{};
        route.rtm_family = AF_INET;
        route.rtm_dst_len = dstLen;
        route.rtm_table = table < 256 ? std::uint8_t(table) : std::uint8_t(RT_TABLE_COMPAT);
        route.rtm_type = type;
        std::memcpy(payload.data(), &route, sizeof route);
        rtattr attr{std::uint16_t(RTA_LENGTH(sizeof table)), RTA_TABLE};
        Append(payload, &attr, sizeof attr);
        Append(payload, &table, sizeof table);
        return Message(RTM_NEWROUTE, payload);
    }
    Dump& Message(std::uint16_t type, const std::vector<std::uint8_t>& payload = {})
    {
        nlmsghdr header{};
        header.nlmsg_len = std::uint32_t(NLMSG_HDRLEN + payload.size());
        header.nlmsg_type = type;
        Append(m_bytes, &header, sizeof header);
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
        m_bytes.resize(NLMSG_ALIGN(m_bytes.size()));
        return *this;
    }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    CAutodialGuard::DumpScan Scan() const
    {
        return CAutodialGuard::ScanRouteDump(m_bytes.data(), m_bytes.size());
    }

private:
    static void Append(std::vector<std::uint8_t>& to, const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        to.insert(to.end(), p, p + n);
    }
    std::vector<std::uint8_t> m_bytes;
};

TEST(AutodialGuard, ScansRouteDumps)
{
    auto scan = Dump().Route(24, RT_TABLE_MAIN).Route(0, RT_TABLE_MAIN).Message(NLMSG_DONE).Scan();
    EXPECT_TRUE(scan.defaultRoute);
    EXPECT_TRUE(scan.done);
    EXPECT_FALSE(scan.error);

    scan = Dump().Route(24, RT_TABLE_MAIN).Route(0, RT_TABLE_LOCAL).Scan();
    EXPECT_FALSE(scan.defaultRoute);
    EXPECT_FALSE(scan.done) << "more datagrams follow without NLMSG_DONE";

    // A table id above 255 is only in RTA_TABLE (the header says 252, "compat"):
    // its low byte, 254, must not pass for the main table.
    EXPECT_FALSE(Dump().Route(0, 254 + 256 * 3).Scan().defaultRoute);
    EXPECT_FALSE(Dump().Route(0, RT_TABLE_MAIN, RTN_UNREACHABLE).Scan().defaultRoute);
    EXPECT_TRUE(Dump().Message(NLMSG_ERROR, std::vector<std::uint8_t>(20)).Scan().error);
}

TEST(AutodialGuard, MalformedDumpsAreErrors)
{
    Dump truncatedHeader;
    truncatedHeader.Route(0, RT_TABLE_MAIN).Bytes().resize(10);
    EXPECT_TRUE(truncatedHeader.Scan().error);

    Dump cutShort;  // the length says more than the datagram holds
    cutShort.Route(0, RT_TABLE_MAIN);
    cutShort.Bytes().resize(cutShort.Bytes().size() - 4);
    EXPECT_TRUE(cutShort.Scan().error);

    Dump lengthTooSmall;
    lengthTooSmall.Message(RTM_NEWROUTE).Bytes()[0] = 4;  // nlmsg_len below its own header
    EXPECT_TRUE(lengthTooSmall.Scan().error);

    Dump noRouteBody;
    noRouteBody.Message(RTM_NEWROUTE);
    EXPECT_TRUE(noRouteBody.Scan().error);

    Dump oversizedAttribute;
    oversizedAttribute.Route(0, RT_TABLE_MAIN);
    // rta_len of the RTA_TABLE attribute, past the end of its message.
    oversizedAttribute.Bytes()[NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg))] = 200;
    EXPECT_TRUE(oversizedAttribute.Scan().error);

    EXPECT_FALSE(CAutodialGuard::ScanRouteDump(nullptr, 0).error) << "empty: nothing yet";
}

}  // namespace
