#include "monitor/CounterTotals.h"

#include <algorithm>

namespace vantrel {

quint64 CounterTotals::Delta(quint64 previous, quint64 current, bool wide)
{
    if (current >= previous)
        return current - previous;
    if (wide)
        return 0;
    // A 32-bit counter read four times a second cannot honestly move by 2 GiB
    // between two readings (that is 64 Gbit/s); a larger fall is a reset.
    const quint64 wrapped = (current + (quint64(1) << 32) - previous) & 0xFFFFFFFFu;
    return wrapped < (quint64(1) << 31) ? wrapped : 0;
}

void CounterTotals::Update(const std::vector<InterfaceCounters>& interfaces, bool complete)
{
    if (interfaces.empty()) {  // the query failed
        m_failedFirst = m_failedFirst || !m_read;
        return;
    }
    const bool firstReading = !m_read;
    const bool baselineOnly = !m_read && m_failedFirst;
    m_read = true;
    if (complete) {
        std::erase_if(m_last, [&interfaces](const auto& entry) {
            return std::none_of(interfaces.begin(), interfaces.end(), [&entry](const InterfaceCounters& i) {
                return i.index == entry.first.first && i.name == entry.first.second;
            });
        });
    }
    for (const InterfaceCounters& ifc : interfaces) {
        if (ifc.type == kIfTypeSoftwareLoopback)
            continue;
        const auto key = std::make_pair(ifc.index, ifc.name);
        auto it = m_last.find(key);
        if (it == m_last.end()) {
            // New since the previous tick (or the first tick): its counters are
            // all traffic we have not counted yet.
            if (!baselineOnly && (firstReading || ifc.appeared)) {
                m_received += ifc.received;
                m_sent += ifc.sent;
            }
            m_last.emplace(key, Last{ifc.received, ifc.sent});
            continue;
        }
        m_received += Delta(it->second.received, ifc.received, ifc.wide);
        m_sent += Delta(it->second.sent, ifc.sent, ifc.wide);
        it->second = Last{ifc.received, ifc.sent};
    }
}

}  // namespace vantrel
