#pragma once
// The counted links' counters, read four times a second at a cost that does
// not grow with the links the machine has.
//
// A host with many containers has a thousand veth links; dumping every link
// four times a second cost a fifth of a core there. Links change rarely, so
// the watch keeps the table of links and follows rtnetlink's notifications
// (RTNLGRP_LINK, and the route groups for the default-route rule): only after
// a notification (or a lost one: ENOBUFS) does it dump the links and the
// default routes again and choose the counted links anew (CountedLinks.h).
// Every other tick asks the kernel for the counted links alone, one
// RTM_GETLINK by index each.
//
// Lives as long as the statistics thread's back end, in that thread.
#include "monitor/CountedLinks.h"
#include "monitor/MibTypes.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace vantrel {

class LinkWatch {
public:
    // `sysfsRoot` and `procRoot` as for SysfsLinks and ReadPppoeSessions.
    explicit LinkWatch(QString sysfsRoot = {}, QString procRoot = QStringLiteral("/proc"));
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    // Both netlink sockets are open.
    bool IsOpen() const { return m_events >= 0 && m_query >= 0; }

    // Takes effect with the next Read.
    void SetChoice(const LinkChoice& choice);

    // The counted links with their counters, now. Each one's `appeared` says
    // whether it came into being since the previous Read. False, with the
    // reason, when the kernel could not be asked: then `out` is empty, and the
    // next Read rebuilds the table.
    bool Read(std::vector<InterfaceCounters>& out, QString* error = nullptr);

    // The links the last Read counted.
    const CountedLinks& Counted() const { return m_counted; }
    // Full dumps so far (tests and benchmarks).
    quint64 Rebuilds() const { return m_rebuilds; }

private:
    bool DrainEvents();
    bool Rebuild(std::vector<InterfaceCounters>& out, QString* error);
    bool ReadCounted(std::vector<InterfaceCounters>& out, QString* error);
    bool Dump(const void* request, std::size_t length, std::uint32_t seq,
              std::vector<InterfaceCounters>* links, std::vector<quint32>* routes, QString* error);

    int m_events = -1;  // subscribed to the link and route groups
    int m_query = -1;   // requests and their replies
    std::uint32_t m_seq = 0;
    bool m_dirty = true;
    SysfsLinks m_sysfs;
    QString m_procRoot;
    LinkChoice m_choice;
    CountedLinks m_counted;
    // Every link of the last table, by index and name: a link not among them
    // has appeared since.
    std::map<std::pair<quint32, QByteArray>, bool> m_known;
    quint64 m_rebuilds = 0;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace vantrel
