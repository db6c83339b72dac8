#include "monitor/LinkWatch.h"

#include "monitor/MonitorLog.h"
#include "monitor/NetlinkParse.h"
#include "monitor/NetlinkSocket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantrel {
namespace {

// Notifications read per tick at most: a storm (containers starting) marks the
// table stale at the first one; the rest only need to be drained.
constexpr int kMaxEventReads = 4096;
// Above this many counted links a dump of all is cheaper than a request each.
constexpr std::size_t kMaxSingleReads = 8;

struct LinkRequest {
    nlmsghdr hdr;
    ifinfomsg info;
    rtattr extMask;
    std::uint32_t mask;
};

LinkRequest MakeLinkRequest(std::uint32_t seq, int index)
{
    LinkRequest req{};
    req.hdr.nlmsg_len = sizeof req;
    req.hdr.nlmsg_type = RTM_GETLINK;
    req.hdr.nlmsg_flags = index ? NLM_F_REQUEST : NLM_F_REQUEST | NLM_F_DUMP;
    req.hdr.nlmsg_seq = seq;
    req.info.ifi_family = AF_UNSPEC;
    req.info.ifi_index = index;
    // Leave out the per-VF data, which can make each message large.
    req.extMask.rta_type = IFLA_EXT_MASK;
    req.extMask.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
    req.mask = 0;
    return req;
}

}  // namespace

LinkWatch::LinkWatch(QString sysfsRoot, QString procRoot)
    : m_sysfs(std::move(sysfsRoot)), m_procRoot(std::move(procRoot)), m_buffer(netlink::kReceiveBuffer)
{
    // Subscribed before the first dump, so no change after that dump is missed.
    m_events = netlink::OpenSocket(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR |
                         RTMGRP_IPV6_IFADDR);
    // Routing rules (a VPN's policy routing) have no bit in the old mask.
    for (const int group : {RTNLGRP_IPV4_RULE, RTNLGRP_IPV6_RULE}) {
        if (m_events >= 0 && setsockopt(m_events, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            qCDebug(lcMonitor, "netlink group %d not joined: %s", group, std::strerror(errno));
    }
    m_query = netlink::OpenSocket(NETLINK_ROUTE);
}

LinkWatch::~LinkWatch()
{
    if (m_events >= 0)
        close(m_events);
    if (m_query >= 0)
        close(m_query);
}

void LinkWatch::SetChoice(const LinkChoice& choice)
{
    if (choice == m_choice)
        return;
    m_choice = choice;
    m_dirty = true;
}

bool LinkWatch::DrainEvents()
{
    bool changed = false;
    for (int i = 0; i < kMaxEventReads; ++i) {
        const ssize_t n = recv(m_events, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // ENOBUFS: the kernel dropped notifications, so anything may have
        // changed.
        if (n < 0 && errno == ENOBUFS)
            changed = true;
        return changed;
    }
    return true;
}

void LinkWatch::Poll()
{
    if (m_events >= 0 && DrainEvents()) {
        m_dirty = true;
        ++m_generation;
    }
}

std::optional<quint32> LinkWatch::KeptAddress4() const
{
    if (m_kept4 && m_kept4->first == m_generation)
        return m_kept4->second;
    return std::nullopt;
}

std::optional<std::optional<Ip6Bytes>> LinkWatch::KeptAddress6() const
{
    if (m_kept6 && m_kept6->first == m_generation)
        return m_kept6->second;
    return std::nullopt;
}

bool LinkWatch::Dump(const void* request, std::size_t length, std::uint32_t seq,
                     std::vector<InterfaceCounters>* links, std::vector<quint32>* routes, QString* error)
{
    if (!netlink::SendRequest(m_query, request, length, error))
        return false;
    return netlink::ReceiveDump(
        m_query, m_buffer,
        [&](std::span<const std::uint8_t> bytes) {
            return links ? netlink::ParseLinkDump(bytes, seq, *links) : netlink::ParseDefaultRoutes(bytes, seq, *routes);
        },
        error);
}

bool LinkWatch::Rebuild(std::vector<InterfaceCounters>& out, QString* error)
{
    ++m_rebuilds;
    std::vector<InterfaceCounters> links;
    const LinkRequest linkRequest = MakeLinkRequest(++m_seq, 0);
    if (!Dump(&linkRequest, sizeof linkRequest, m_seq, &links, nullptr, error))
        return false;
    std::vector<quint32> routes;
    for (const std::uint8_t family : {std::uint8_t(AF_INET), std::uint8_t(AF_INET6)}) {
        struct {
            nlmsghdr hdr;
            rtmsg rt;
        } req{};
        req.hdr.nlmsg_len = sizeof req;
        req.hdr.nlmsg_type = RTM_GETROUTE;
        req.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.hdr.nlmsg_seq = ++m_seq;
        req.rt.rtm_family = family;
        QString routeError;
        // A kernel without IPv6 refuses the second dump: no IPv6 default route.
        if (!Dump(&req, sizeof req, m_seq, nullptr, &routes, &routeError))
            qCDebug(lcMonitor, "route dump (family %d) failed: %s", family, qPrintable(routeError));
    }
    std::vector<LinkFacts> facts;
    facts.reserve(links.size());
    for (const InterfaceCounters& l : links) {
        LinkFacts f;
        f.index = l.index;
        f.name = l.name;
        f.linkType = l.linkType;
        f.parentIndex = l.parentIndex;
        f.defaultRoute = std::find(routes.begin(), routes.end(), l.index) != routes.end();
        if (l.type != kIfTypeSoftwareLoopback)
            f.device = m_sysfs.HasDevice(l.name);
        facts.push_back(std::move(f));
    }
    m_counted = ChooseCountedLinks(facts, m_choice, ReadPppoeSessions(m_procRoot));
    m_countedSet = std::unordered_set<quint32>(m_counted.indexes.begin(), m_counted.indexes.end());
    // Speeds only of the counted links: reading `speed` of a thousand veth
    // links would cost more than the dump. A virtual link's speed is made up
    // (tun says 10 Mbit/s, veth 10 Gbit/s) and would call real traffic
    // impossible: unknown.
    std::vector<quint64> speeds;
    for (const QByteArray& name : m_counted.names)
        speeds.push_back(m_sysfs.HasDevice(name) ? m_sysfs.Speed(name) : 0);
    m_counted.capacity = AddSpeeds(speeds);

    std::map<std::pair<quint32, QByteArray>, bool> known;
    out.clear();
    for (InterfaceCounters& l : links) {
        auto key = std::make_pair(l.index, l.name);
        const bool appeared = !m_known.empty() && !m_known.count(key);
        known.emplace(std::move(key), true);
        if (!m_countedSet.count(l.index))
            continue;
        l.appeared = appeared;
        out.push_back(std::move(l));
    }
    m_known = std::move(known);
    m_dirty = false;
    return true;
}

bool LinkWatch::ReadCounted(std::vector<InterfaceCounters>& out, QString* error)
{
    out.clear();
    if (m_counted.indexes.size() > kMaxSingleReads) {
        // Many links counted (no way out: every link is): one dump costs less
        // than a request for each.
        std::vector<InterfaceCounters> links;
        const LinkRequest req = MakeLinkRequest(++m_seq, 0);
        if (!Dump(&req, sizeof req, m_seq, &links, nullptr, error))
            return false;
        for (InterfaceCounters& l : links) {
            if (m_countedSet.count(l.index)) {
                l.appeared = false;
                out.push_back(std::move(l));
            }
        }
        return true;
    }
    for (const quint32 index : m_counted.indexes) {
        const LinkRequest req = MakeLinkRequest(++m_seq, int(index));
        if (!netlink::SendRequest(m_query, &req, sizeof req, error))
            return false;
        // One RTM_NEWLINK, or an error (ENODEV: the link went away, and its
        // notification is on its way). A late reply to an earlier request
        // that failed carries another sequence number and is passed over.
        const std::size_t before = out.size();
        netlink::DumpResult r;
        for (int reply = 0; reply < 8 && r.status == netlink::DumpStatus::More && out.size() == before; ++reply) {
            const long n = netlink::Receive(m_query, m_buffer, error);
            if (n < 0)
                return false;
            r = netlink::ParseLinkDump(std::span<const std::uint8_t>(m_buffer.data(), std::size_t(n)), m_seq, out);
        }
        if (r.status == netlink::DumpStatus::Error || out.size() != before + 1 || out.back().index != index) {
            if (error)
                *error = r.status == netlink::DumpStatus::Error ? r.error
                                                                 : QStringLiteral("no reply for link %1").arg(index);
            return false;
        }
        out.back().appeared = false;
    }
    return true;
}

bool LinkWatch::Read(std::vector<InterfaceCounters>& out, QString* error)
{
    out.clear();
    if (!IsOpen()) {
        if (error)
            *error = QStringLiteral("no rtnetlink socket");
        return false;
    }
    Poll();
    // A counted link that was renamed or re-created under the same index
    // shows in a notification, so the kept indexes are still the right links.
    const bool ok = m_dirty ? Rebuild(out, error) : ReadCounted(out, error);
    if (!ok) {
        out.clear();
        m_dirty = true;  // start afresh: a reply of this request may still come
    }
    return ok;
}

}  // namespace vantrel
