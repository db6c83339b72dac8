#pragma once
// Which of the kernel's two round-trip estimates of a connection tells the
// truth now, from its tcp_info (TcpRow).
//
// The sender's estimate (tcpi_rtt) is sampled only when the peer
// acknowledges new data we sent; the first sample is the handshake's. A
// socket that only receives therefore keeps the round trip of its handshake,
// taken before any load, while a download fills the queues on the way (on a
// bloated link ping reads hundreds of milliseconds where that figure is a
// few hundredths of one). The receiver's estimate (tcpi_rcv_rtt) is sampled
// from the data that arrives: with TCP timestamps, the time since the
// acknowledgement whose timestamp a segment echoes; without them, the time
// one receive window takes to arrive. It stays 0 until the first sample.
#include "monitor/MibTypes.h"

#include <optional>

namespace vantrel {

// The way a connection moves data.
enum class TcpFlow { Receiving, Sending, Neither };

// One way is clear when it moved more than twice the other: a download's
// requests, an upload's replies and the SYN and FIN (one octet each in the
// kernel's counts) stay far below that.
inline TcpFlow FlowOf(quint64 acked, quint64 received)
{
    if (received > acked && received - acked > acked)
        return TcpFlow::Receiving;
    if (acked > received && acked - received > received)
        return TcpFlow::Sending;
    return TcpFlow::Neither;
}

// The round trip to show for `now`, in microseconds, or nothing when the
// estimate that fits the connection has not been measured. `before` is the
// previous look at the website's connection, if any: the octets moved since
// then tell the way it moves data now; when it is another connection (or
// the same addresses and ports reused: the counts only grow on one), or
// nothing moved since, the counts over the connection's life tell.
//
// - Receiving: the receiver's estimate; the sender's is at best that of the
//   request sent before the data came, and unknown is the honest answer
//   until the receiver has measured.
// - Sending: the sender's estimate, refreshed by every acknowledgement.
// - Neither (both ways alike, or nothing moved yet, or a kernel without the
//   byte counts, before Linux 4.1): the sender's, which an exchange keeps
//   fresh and which a connection that moved nothing took at its handshake,
//   a real measurement of the idle path; else the receiver's.
inline std::optional<quint32> WebsiteRoundTrip(const TcpRow& now, const TcpRow* before)
{
    TcpFlow flow = TcpFlow::Neither;
    if (now.haveInfo) {
        quint64 acked = now.bytesAcked;
        quint64 received = now.bytesReceived;
        if (before && before->haveInfo && before->SameConnection(now) && now.bytesAcked >= before->bytesAcked &&
            now.bytesReceived >= before->bytesReceived) {
            const quint64 ackedSince = now.bytesAcked - before->bytesAcked;
            const quint64 receivedSince = now.bytesReceived - before->bytesReceived;
            if (ackedSince != 0 || receivedSince != 0) {
                acked = ackedSince;
                received = receivedSince;
            }
        }
        flow = FlowOf(acked, received);
    }
    const auto measured = [](quint32 us) { return us != 0 ? std::optional<quint32>(us) : std::nullopt; };
    switch (flow) {
    case TcpFlow::Receiving:
        return measured(now.rcvRtt);
    case TcpFlow::Sending:
        return measured(now.rtt);
    case TcpFlow::Neither:
        break;
    }
    return now.rtt != 0 ? measured(now.rtt) : measured(now.rcvRtt);
}

}  // namespace vantrel
