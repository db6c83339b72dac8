#pragma once
// The few operations on a netlink socket that the kernel back end and the
// link watch share: open (optionally subscribed to groups), send a request,
// and receive a dump to its end.
#include "monitor/NetlinkParse.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::netlink {

// Large enough for any dump part: the kernel fills dump buffers up to 32 KiB.
inline constexpr std::size_t kReceiveBuffer = 64 * 1024;

// A socket of `protocol` (NETLINK_ROUTE, NETLINK_SOCK_DIAG), bound to the
// multicast `groups` when given, whose receives time out after a second; -1
// on failure.
int OpenSocket(int protocol, std::uint32_t groups = 0);

bool SendRequest(int fd, const void* request, std::size_t length, QString* error);

// recv() into `buffer`, again after EINTR; the byte count, or -1 with the
// reason in `error` (a closed socket included).
long Receive(int fd, std::vector<std::uint8_t>& buffer, QString* error);

// Receives the buffers of one dump until NLMSG_DONE, handing each to `parse`
// (a DumpResult(std::span<const std::uint8_t>)), at most a bounded number.
template <typename Parse>
bool ReceiveDump(int fd, std::vector<std::uint8_t>& buffer, Parse parse, QString* error)
{
    // A dump of 10,000 connections or links takes a few hundred buffers; this
    // bounds a broken one.
    constexpr int kMaxDumpBuffers = 100000;
    for (int i = 0; i < kMaxDumpBuffers; ++i) {
        const long n = Receive(fd, buffer, error);
        if (n < 0)
            return false;
        const DumpResult r = parse(std::span<const std::uint8_t>(buffer.data(), std::size_t(n)));
        if (r.status == DumpStatus::Done)
            return true;
        if (r.status == DumpStatus::Error) {
            if (error)
                *error = r.error;
            return false;
        }
    }
    if (error)
        *error = QStringLiteral("netlink dump did not end");
    return false;
}

}  // namespace vantrel::netlink
