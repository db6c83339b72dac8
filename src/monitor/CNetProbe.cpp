#include "monitor/CNetProbe.h"

#include "core/Strings.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"
#include "monitor/MibProvider.h"
#include "monitor/WebsiteRoundTrip.h"

namespace vantrel {
namespace {

constexpr quint32 kLow24 = 0x00FFFFFF;  // the first three octets

bool SameSlash24(quint32 a, quint32 b)
{
    return (a & kLow24) == (b & kLow24);
}

}  // namespace

CNetProbe::CNetProbe(const CIpIgnoreList& ignoreList)
    : CNetProbe(ignoreList, std::make_unique<SystemMibProvider>(), std::make_shared<SystemResolver>())
{
}

CNetProbe::CNetProbe(const CIpIgnoreList& ignoreList, std::unique_ptr<IMibProvider> provider,
                     std::shared_ptr<IHostResolver> resolver)
    : m_ignoreList(ignoreList), m_provider(std::move(provider)), m_resolver(resolver), m_names(resolver),
      m_websiteName(strings::Load(strings::IDS_NA))
{
}

CNetProbe::~CNetProbe() = default;

bool CNetProbe::IsIgnoredAddress(quint32 address) const
{
    return address == kLoopbackAddress || address == kBuiltInIgnoredAddress || m_ignoreList.IsAddressIgnored(address);
}

void CNetProbe::SetWebsiteRule(WebsiteRule rule)
{
    if (rule == m_rule)
        return;
    m_rule = rule;
    // The kept rows were read without (or with) byte counts: the next tick
    // walks afresh. The last-connection rule needs no history.
    m_rowsActivity.reset();
    m_rowsSettled = false;
    m_busiest.Clear();
}

void CNetProbe::UpdateUserAddress()
{
    IMibQuery& mib = m_provider->Open();
    if (mib.IsKernel()) {
        m_userAddress = mib.QueryLocalAddress();
        m_userAddress6 = mib.QueryLocalAddress6();
        // The IPv4 rule first; a machine without an IPv4 address shows its
        // IPv6 one.
        if (m_userAddress)
            m_userAddressText = FormatAddress(m_userAddress);
        else if (m_userAddress6)
            m_userAddressText = FormatAddress6(*m_userAddress6);
        else
            m_userAddressText = strings::Load(strings::IDS_NO_IP);
        return;
    }
    const std::optional<QString> host = m_resolver->HostName();
    if (!host) {
        m_userAddressText = strings::Load(strings::IDS_NO_IP);  // the address stays as it was
        return;
    }
    std::optional<quint32> address = m_resolver->Resolve(*host);
    // Many systems map their own host name to a loopback address in
    // /etc/hosts (Debian: 127.0.1.1); that is no address on the network.
    if (address && IsLoopbackAddress(*address))
        address.reset();
    m_userAddress = address.value_or(0);
    m_userAddressText = address ? FormatAddress(*address) : strings::Load(strings::IDS_NO_IP);
}

void CNetProbe::SetLinkChoice(const LinkChoice& choice)
{
    m_provider->SetLinkChoice(choice);
}

void CNetProbe::UpdateTotals()
{
    IMibQuery& mib = m_provider->Open();
    CountedLinks counted;
    const std::vector<InterfaceCounters> interfaces = mib.QueryCountedInterfaces(counted);
    // The kernel lists every counted link each time, so a link it leaves out
    // is no longer counted; an SNMP agent's failed GET only skips a link.
    m_totals.Update(interfaces, mib.IsKernel());
    m_counted = std::move(counted.names);
    m_capacity = counted.capacity;
}

bool CNetProbe::CheckConnectionRow(const TcpRow& row)
{
    const quint32 local = row.localAddress;
    const bool noZeroOctet = (local & 0xFF) && (local & 0xFF00) && (local & 0xFF0000) && (local & 0xFF000000);
    // A loopback connection's local end (127.0.0.1) is no more the user's
    // address than the host name's loopback answer is.
    if (local != m_userAddress && noZeroOctet && !IsLoopbackAddress(local) && local != m_website.V4Value()) {
        m_userAddress = local;
        m_userAddressText = FormatAddress(local);
    }
    return row.state == kTcpStateEstablished && !IsIgnoredAddress(row.remoteAddress) &&
           !SameSlash24(row.remoteAddress, m_userAddress);
}

bool CNetProbe::Qualifies(const TcpRow& row) const
{
    if (row.state != kTcpStateEstablished)
        return false;
    if (row.v6)
        return !IsNonPublicV6(row.remoteAddress6) && !m_ignoreList.IsAddress6Ignored(row.remoteAddress6) &&
               !(m_userAddress6 && SameSlash64(row.remoteAddress6, *m_userAddress6));
    return !IsIgnoredAddress(row.remoteAddress) && !SameSlash24(row.remoteAddress, m_userAddress);
}

bool CNetProbe::KernelRows(IMibQuery& mib)
{
    // The counters are read before the walk, so the rows kept are at least as
    // new as the counters kept with them. A later reading with the same
    // counters means no segment came or went and no connection changed state
    // in between (TcpActivity.h), so the kept rows are the table a walk would
    // find now. While data flows the segment counters move, but the
    // connection counters alone prove the same after a walk that saw a
    // settled table. What else chooses the website (the user's address, the
    // ignore list) is applied to the rows afresh on every tick, so it needs
    // no walk.
    //
    // The busiest rule needs every connection's byte counts, which move with
    // the segment counters: it keeps its rows only while no segment at all
    // came or went, and then no connection moved a byte, so the kept counts
    // are the kernel's counts now (the window still slides: BusiestConnection
    // measures it by the clock, not by walks). On an idle machine both rules
    // therefore walk no more than before; while data flows, the busiest rule
    // walks every tick and asks for tcp_info (about 250 bytes more a socket).
    const bool busiest = m_rule == WebsiteRule::Busiest;
    std::optional<TcpActivity> activity = mib.QueryTcpActivity();
    if (activity && m_rowsActivity &&
        (*activity == *m_rowsActivity ||
         (!busiest && m_rowsSettled && activity->connections == m_rowsActivity->connections)))
        return true;
    m_rows.clear();
    m_rowsSettled = false;
    ++m_tableWalks;
    const auto keep = [this](const TcpRow& row) { m_rows.push_back(row); };
    if (!(busiest ? mib.VisitTcpRowsWithInfo(keep) : mib.VisitTcpRows(keep))) {
        m_rows.clear();
        m_rowsActivity.reset();
        return false;
    }
    if (busiest) {
        // Loopback and the IPv6 ranges that never leave the site are never a
        // website, whatever the ignore list and the user's address say later.
        m_busiest.Observe(m_rows, BusiestConnection::Clock::now(), [](const TcpRow& row) {
            return row.v6 ? !IsNonPublicV6(row.remoteAddress6)
                          : !IsLoopbackAddress(row.remoteAddress) && row.remoteAddress != kBuiltInIgnoredAddress;
        });
    }
    if (activity) {
        const std::optional<TcpActivity> after = mib.QueryTcpActivity();
        const std::optional<TcpCensus> census = mib.LastTcpCensus();
        m_rowsSettled = after && after->connections == activity->connections && census && census->complete &&
                        census->opening == 0 && qint64(census->established) == activity->currEstab;
    }
    m_rowsActivity = std::move(activity);
    return true;
}

void CNetProbe::UpdateWebsite()
{
    IMibQuery& mib = m_provider->Open();
    IpAddr candidate;
    bool found = false;
    bool read = false;
    const TcpRow* chosen = nullptr;
    if (mib.IsKernel()) {
        read = KernelRows(mib);
        if (read && m_rule == WebsiteRule::Busiest) {
            m_candidates.clear();
            for (const TcpRow& row : m_rows) {
                if (Qualifies(row))
                    m_candidates.push_back(&row);
            }
            const std::optional<std::size_t> pick =
                m_busiest.Choose(m_candidates, m_websiteConnection ? &*m_websiteConnection : nullptr,
                                 BusiestConnection::Clock::now());
            if (pick)
                chosen = m_candidates[*pick];
        } else if (read) {
            for (const TcpRow& row : m_rows) {
                if (Qualifies(row))
                    chosen = &row;  // the last qualifying row wins
            }
        }
        if (read) {
            if (chosen) {
                candidate = chosen->Remote();
                found = true;
            }
        }
    } else {
        // The SNMP form walks every tick: its rows refine the user's address
        // as they are read, and the agent offers no counters to skip by.
        m_rows.clear();
        m_rowsActivity.reset();
        ++m_tableWalks;
        read = mib.VisitTcpRows([&](const TcpRow& row) {
            if (CheckConnectionRow(row)) {  // the last qualifying row wins
                candidate = IpAddr::V4(row.remoteAddress);
                found = true;
            }
        });
    }
    if (!read)
        return;  // the table could not be read: the previous website stands
    if (chosen)
        m_websiteConnection = *chosen;
    else
        m_websiteConnection.reset();
    m_websiteRtt.reset();
    if (chosen) {
        // Asked afresh every tick: the kept rows may be older than this one.
        // The previous answer tells which way the connection moved since.
        std::optional<TcpRow> info = mib.QueryConnectionInfo(*chosen);
        if (info)
            m_websiteRtt = WebsiteRoundTrip(*info, m_websiteRttLook ? &*m_websiteRttLook : nullptr);
        m_websiteRttLook = std::move(info);
    } else {
        m_websiteRttLook.reset();
    }
    if (found) {
        m_website = candidate;
        m_websiteAddressText = FormatIp(candidate);
        // The name is looked up off the tick; "N/A" until it is known.
        m_websiteName = m_names.Lookup(candidate).value_or(strings::Load(strings::IDS_NA));
        m_noWebsite = false;
    } else {
        m_website = IpAddr();
        m_websiteRtt.reset();
        m_websiteAddressText = QStringLiteral("0.0.0.0");
        m_websiteName = strings::Load(strings::IDS_NA);
        m_noWebsite = true;
    }
}

}  // namespace vantrel
