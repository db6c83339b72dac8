#pragma once
// The counted links' counters, read four times a second at a cost that does
// not grow with the links the machine has.
//
// A host with many containers has a thousand veth links; dumping every link
// four times a second cost a fifth of a core there. Links change rarely, so
// the watch keeps the table of links and follows rtnetlink's notifications
// (RTNLGRP_LINK, the route groups for the default-route rule, the address,
// route and rule groups for the user's address): only after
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
#include <optional>
#include <unordered_set>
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

    // Takes in the notifications that came since the last call (Read does
    // too). Each one marks the table stale and starts a new generation.
    void Poll();
    quint64 Generation() const { return m_generation; }

    // The user's addresses, kept by the back end for as long as no link,
    // address, route or routing rule changed (nothing else changes them).
    std::optional<quint32> KeptAddress4() const;
    std::optional<std::optional<Ip6Bytes>> KeptAddress6() const;
    void KeepAddress4(quint32 address) { m_kept4 = {m_generation, address}; }
    void KeepAddress6(const std::optional<Ip6Bytes>& address) { m_kept6 = {m_generation, address}; }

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
    std::unordered_set<quint32> m_countedSet;  // m_counted.indexes
    // Every link of the last table, by index and name: a link not among them
    // has appeared since.
    std::map<std::pair<quint32, QByteArray>, bool> m_known;
    quint64 m_rebuilds = 0;
    quint64 m_generation = 0;
    std::optional<std::pair<quint64, quint32>> m_kept4;
    std::optional<std::pair<quint64, std::optional<Ip6Bytes>>> m_kept6;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace vantrel
