#pragma once
// One statistics tick's measurements: the user's address, the octet totals
// and the website, each made with the back end chosen for it. The probe
// belongs to the statistics thread; nothing else reads it.
#include "monitor/BusiestConnection.h"
#include "monitor/CounterTotals.h"
#include "monitor/HostResolver.h"
#include "monitor/MibTypes.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class CIpIgnoreList;

class CNetProbe {
public:
    // The machine's back ends and name service.
    explicit CNetProbe(const CIpIgnoreList& ignoreList);
    // Given back ends and resolver (tests).
    CNetProbe(const CIpIgnoreList& ignoreList, std::unique_ptr<IMibProvider> provider,
              std::shared_ptr<IHostResolver> resolver);
    virtual ~CNetProbe();

    // The rule that chooses the website (kernel back end; SNMP always uses
    // the last connection). The busiest rule needs fresh byte counts, so it
    // walks the table whenever any TCP segment came or went, while the last
    // connection rule keeps its rows while only data moves; both skip the
    // walk when nothing moved at all.
    void SetWebsiteRule(WebsiteRule rule);
    WebsiteRule Rule() const { return m_rule; }

    // Which links the kernel back end counts from the next tick on.
    void SetLinkChoice(const LinkChoice& choice);

    void UpdateUserAddress();
    void UpdateTotals();
    void UpdateWebsite();

    // 127.0.0.1, the built-in address, and the addresses of the ignore list.
    bool IsIgnoredAddress(quint32 address) const;
    // Whether a kernel row is a website: established, its remote end not
    // ignored and not on the user's own network (the /24 of the user's IPv4
    // address, the /64 of the user's IPv6 address), and for IPv6 none of the
    // ranges that never leave the site (IsNonPublicV6).
    bool Qualifies(const TcpRow& row) const;

    QString UserAddressText() const { return m_userAddressText; }
    quint32 UserAddress() const { return m_userAddress; }
    // The machine's first IPv6 address on the Internet (kernel form only).
    std::optional<Ip6Bytes> UserAddress6() const { return m_userAddress6; }
    QString WebsiteName() const { return m_websiteName; }
    QString WebsiteAddressText() const { return m_websiteAddressText; }
    // The IPv4 website's address; 0 when there is none or it is IPv6.
    quint32 WebsiteAddress() const { return m_website.V4Value(); }
    IpAddr WebsiteIp() const { return m_website; }
    // The round-trip time of the website's connection as the kernel
    // measures it (tcp_info; no probe is sent): the receiver's estimate
    // while it mostly receives, the sender's while it sends
    // (WebsiteRoundTrip.h), in microseconds; nothing when unknown (SNMP,
    // the connection is gone, or that estimate was not measured yet).
    std::optional<quint32> WebsiteRtt() const { return m_websiteRtt; }
    bool NoWebsite() const { return m_noWebsite; }
    // Connection tables actually read (each one a walk of the kernel's TCP
    // hash table or an SNMP walk): for tests and benchmarks.
    quint64 TableWalks() const { return m_tableWalks; }
    quint64 SentTotal() const { return m_totals.Sent(); }          // octets
    quint64 ReceivedTotal() const { return m_totals.Received(); }  // octets
    // The interfaces the last UpdateTotals counted (kernel names; empty
    // through SNMP) and their link speeds added up, in octets per second (0
    // when any of them does not say).
    const std::vector<QByteArray>& CountedInterfaces() const { return m_counted; }
    quint64 Capacity() const { return m_capacity; }

private:
    // The SNMP form's check of one row: the local-address refinement, then
    // whether the row qualifies.
    bool CheckConnectionRow(const TcpRow& row);
    // The kernel form's rows: those of the last walk while the TCP counters
    // say the table cannot have changed, else a fresh walk. False when the
    // table could not be read.
    bool KernelRows(IMibQuery& mib);

    const CIpIgnoreList& m_ignoreList;
    std::unique_ptr<IMibProvider> m_provider;
    std::shared_ptr<IHostResolver> m_resolver;
    CNameCache m_names;
    CounterTotals m_totals;
    std::vector<QByteArray> m_counted;
    quint64 m_capacity = 0;

    QString m_userAddressText;
    quint32 m_userAddress = 0;
    std::optional<Ip6Bytes> m_userAddress6;
    // Until a connection table has been read there is no website.
    QString m_websiteName;
    QString m_websiteAddressText = QStringLiteral("0.0.0.0");
    IpAddr m_website;
    std::optional<quint32> m_websiteRtt;
    // The website connection's tcp_info at the last tick, to tell which way
    // it moved data since (WebsiteRoundTrip.h).
    std::optional<TcpRow> m_websiteRttLook;
    bool m_noWebsite = true;

    // The last walk's rows and the TCP counters read just before it.
    std::vector<TcpRow> m_rows;
    std::optional<TcpActivity> m_rowsActivity;
    // The walk saw a settled table (TcpActivity.h): its rows stand while only
    // data moves.
    bool m_rowsSettled = false;
    quint64 m_tableWalks = 0;

    WebsiteRule m_rule = WebsiteRule::Last;
    BusiestConnection m_busiest;
    // The connection shown as the website (its addresses and ports), which
    // the busiest rule keeps unless another moved clearly more.
    std::optional<TcpRow> m_websiteConnection;
    std::vector<const TcpRow*> m_candidates;  // reused by each tick
};

}  // namespace vantrel
