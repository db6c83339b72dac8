#pragma once
// The TCP stack's own counters of a network namespace (the "Tcp:" lines of
// /proc/net/snmp: ActiveOpens, PassiveOpens, CurrEstab, InSegs, OutSegs, ...),
// used as a fingerprint of its connection table.
//
// Why equal counters mean an equal table of established connections: the
// kernel counts every TCP segment it receives (InSegs, before any socket is
// looked up) or sends (OutSegs, resets included; RetransSegs), and every
// change of state into or out of ESTABLISHED moves CurrEstab
// (tcp_set_state()). A connection cannot become established without a
// segment arriving (the SYN, the SYN-ACK or the final ACK), and one that
// leaves the state moves CurrEstab down; two such changes that cancel out in
// CurrEstab still include an arrival. So between two readings with the same
// values no connection entered or left the table, and a row cannot change its
// addresses or ports without leaving it. These counters are kept per network
// namespace in software and are exact at any moment, whatever the network
// device (some drivers refresh their own octet counters only every second or
// two), and they count loopback traffic, so a connection to one of the
// machine's own addresses is no exception.
#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>
#include <vector>

namespace vantrel {

struct TcpActivity {
    std::vector<qint64> values;  // every value of the "Tcp:" line, in file order
    // The counters that move only when a connection opens, fails or leaves
    // ESTABLISHED: ActiveOpens, PassiveOpens, AttemptFails, EstabResets and
    // CurrEstab (the number of established connections now).
    std::vector<qint64> connections;
    qint64 currEstab = 0;
    bool operator==(const TcpActivity&) const = default;
};

// The file's text holds a "Tcp:" line of names and a "Tcp:" line of values
// below it. Nothing and a reason for text that is not such a file.
std::optional<TcpActivity> ParseTcpActivity(std::span<const char> text, QString* error = nullptr);

// The argument for data flowing on connections that stay open: InSegs and
// OutSegs move with every segment, the five counters above do not. A
// connection can still come up without moving them when its SYN went out
// before the counters were read (ActiveOpens counts connect() calls), so a
// walk is good for later ticks only when it saw no socket opening; and since
// a walk takes time, only when the counters were the same before and after
// it and its count of established sockets equals CurrEstab (a connection that
// came up and another that closed while the walk ran both leave the counters
// as they were, but not the count). CNetProbe::KernelRows applies this.

// Reads the calling thread's namespace's counters (/proc/thread-self/net/snmp,
// at most kMaxSnmpFileBytes). Nothing when the file cannot be read.
inline constexpr qsizetype kMaxSnmpFileBytes = 64 * 1024;  // the file is about 2 KiB
std::optional<TcpActivity> ReadTcpActivity(const char* path = "/proc/thread-self/net/snmp",
                                           QString* error = nullptr);

}  // namespace vantrel
