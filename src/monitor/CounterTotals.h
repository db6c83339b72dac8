#pragma once
// Turns the interfaces' own octet counters into totals that cannot lie.
//
// Summing the counters each tick, as a plain reading would, wraps after
// 4 GiB with 32-bit counters and drops when a link (a dial-up line that hangs
// up) leaves the sum, which the panels read as a jump of almost 4 GiB. So the
// last counter of each interface is kept (by index and name) and only the
// differences are added into 64-bit totals:
//  - the first reading starts the totals at the sum of the counters, as the
//    plain sum would; but when the readings before it failed (no interfaces
//    at all: every machine lists its loopback), 0 has already gone out as the
//    totals, so its counters only start the count and add nothing;
//  - an interface first seen later adds its whole counters (they count from
//    its creation, after the previous tick), unless the reading says it was
//    there before and only now joins the counted ones (`appeared` false):
//    then its counters only start the count;
//  - a 32-bit counter that passes 2^32 adds the wrapped difference; one that
//    falls by more than half its range was reset instead and adds nothing;
//  - a 64-bit counter that falls (reset, or a new link under the same name)
//    adds nothing;
//  - an interface that disappears adds nothing; back under the same index and
//    name, it goes on from the counters it had. A reading that lists every
//    counted interface (`complete`, the kernel's) forgets the ones it leaves
//    out instead, so that a link counted again later does not bring in the
//    traffic of the time it was not counted.
// Loopback interfaces (ifType 24) never count.
#include "monitor/MibTypes.h"

#include <map>
#include <utility>

namespace vantrel {

class CounterTotals {
public:
    void Update(const std::vector<InterfaceCounters>& interfaces, bool complete = false);

    quint64 Sent() const { return m_sent; }          // octets
    quint64 Received() const { return m_received; }  // octets

    // The difference between two readings of one counter, by the rules above.
    static quint64 Delta(quint64 previous, quint64 current, bool wide);

private:
    struct Last {
        quint64 received = 0;
        quint64 sent = 0;
    };
    std::map<std::pair<quint32, QByteArray>, Last> m_last;
    quint64 m_sent = 0;
    quint64 m_received = 0;
    bool m_read = false;         // a reading listed interfaces
    bool m_failedFirst = false;  // a reading failed before any did
};

}  // namespace vantrel
