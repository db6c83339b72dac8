#pragma once
// The preferred MIB-II back end: the kernel's own tables. Interfaces and
// their 64-bit counters come from rtnetlink (RTM_GETLINK), the local address
// is the source address of the route to the Internet (getifaddrs() when there
// is none), and the established TCP connections from sock_diag with
// the state filter applied by the kernel. One object serves one measurement;
// it is available when both netlink sockets could be opened.
#include "monitor/MibTypes.h"

#include <QString>

#include <optional>

namespace vantrel {

class LinkWatch;

class CWsControlQuery final : public IMibQuery {
public:
    // `links` follows the links between measurements and serves
    // QueryCountedInterfaces; without it every call dumps all links.
    explicit CWsControlQuery(LinkWatch* links = nullptr);
    ~CWsControlQuery() override;
    CWsControlQuery(const CWsControlQuery&) = delete;
    CWsControlQuery& operator=(const CWsControlQuery&) = delete;

    // Both netlink sockets opened: this back end serves the measurement.
    bool IsAvailable() const { return m_route >= 0 && m_diag >= 0; }

    bool IsKernel() const override { return true; }
    std::vector<InterfaceCounters> QueryInterfaces() override;
    std::vector<InterfaceCounters> QueryCountedInterfaces(CountedLinks& counted) override;
    quint32 QueryLocalAddress() override;
    std::optional<Ip6Bytes> QueryLocalAddress6() override;
    bool VisitTcpRows(const std::function<void(const TcpRow&)>& visit) override;
    bool VisitTcpRowsWithInfo(const std::function<void(const TcpRow&)>& visit) override;
    std::optional<TcpActivity> QueryTcpActivity() override;
    std::optional<TcpRow> QueryConnectionInfo(const TcpRow& row) override;
    std::optional<TcpCensus> LastTcpCensus() const override { return m_census; }

    // The whole dumps, with the reason of a failure (for vantrelctl and tests).
    bool QueryInterfaces(std::vector<InterfaceCounters>& out, QString* error);
    // Established connections in table order (TcpRowTableLess): IPv4 ones
    // and the IPv4 peers of dual-stack sockets, then IPv6 ones; with
    // `withInfo` each with its tcp_info.
    // The walk also counts the sockets still opening (`census`), which the
    // rows leave out.
    bool QueryTcpRows(std::vector<TcpRow>& out, QString* error, TcpCensus* census = nullptr,
                      bool withInfo = false);

private:
    quint32 FindLocalAddress();
    std::optional<Ip6Bytes> FindLocalAddress6();
    bool Visit(const std::function<void(const TcpRow&)>& visit, bool withInfo);

    LinkWatch* m_links = nullptr;
    int m_route = -1;  // NETLINK_ROUTE socket
    int m_diag = -1;   // NETLINK_SOCK_DIAG socket
    unsigned m_seq = 0;
    std::optional<TcpCensus> m_census;  // of the last VisitTcpRows
};

}  // namespace vantrel
