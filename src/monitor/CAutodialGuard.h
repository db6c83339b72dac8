#pragma once
// Whether a network request should go out at all. Online means the kernel has a
// default route (IPv4 or IPv6). Linux has no autodial that a request could set
// off, so the guard changes nothing while it lives; it is still made for the
// length of each request, so the request code reads as it should.
#include <cstddef>
#include <cstdint>

namespace vantrel {

class CAutodialGuard {
public:
    CAutodialGuard();
    virtual ~CAutodialGuard();

    CAutodialGuard(const CAutodialGuard&) = delete;
    CAutodialGuard& operator=(const CAutodialGuard&) = delete;

    // False only when the kernel said there is no default route; a check that
    // could not be made leaves the machine online, so requests are not lost.
    bool IsOnline() const { return m_online; }

    enum class RouteCheck { DefaultRoute, NoDefaultRoute, Failed };
    // Asks the kernel over rtnetlink (RTM_GETROUTE dump of the calling
    // thread's network namespace).
    static RouteCheck CheckDefaultRoute();

    // What one rtnetlink reply datagram of a route dump says.
    struct DumpScan {
        bool defaultRoute = false;  // a unicast route with prefix length 0
        bool done = false;          // NLMSG_DONE seen: the dump is complete
        bool error = false;         // NLMSG_ERROR, or bytes that do not parse
    };
    // Pure, for tests: scans one datagram of RTM_NEWROUTE messages.
    static DumpScan ScanRouteDump(const std::uint8_t* data, std::size_t size);

private:
    bool m_online = true;
};

}  // namespace vantrel
