// Feeds arbitrary bytes, as one recv() of a dump reply, to every netlink
// reader (links, TCP sockets, default routes). The first byte picks the request's sequence number, so replies
// of the right and of a stale sequence are both explored.
#include "monitor/NetlinkParse.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t seq = data[0];
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    std::vector<vantrel::InterfaceCounters> links;
    (void)vantrel::netlink::ParseLinkDump(reply, seq, links);
    std::vector<vantrel::TcpRow> rows;
    (void)vantrel::netlink::ParseInetDiagDump(reply, seq, rows);
    std::vector<quint32> routes;
    (void)vantrel::netlink::ParseDefaultRoutes(reply, seq, routes);
    return 0;
}
