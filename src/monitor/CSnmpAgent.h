#pragma once
// The SNMP back end: MIB-II read from an SNMP agent (SNMP v2c) with the
// net-snmp library. Used when the kernel's tables cannot be read, and for
// every measurement when VANTREL_MIB_BACKEND=snmp. The agent is 127.0.0.1 on
// port 161 with the community "public"; VANTREL_SNMP_AGENT=host:port points
// it elsewhere.
//
// Requests: GET ifNumber.0; a GETNEXT walk of ifIndex to find the interfaces
// (agents number them by the kernel's index, with gaps); one GET of ifType,
// ifInOctets and ifOutOctets per interface; a GETNEXT walk of the tcpConnState
// column with one GET of the row's five columns per row. A failed interface
// query shows "SNMP Error" through the prompt service: at most once per tick,
// and not again while the same failure (status and index) repeats, so an
// agent that fails every request cannot bury the user in message boxes.
#include "monitor/MibTypes.h"

#include <QString>

#include <chrono>
#include <optional>

namespace vantrel {

namespace detail {
struct NetSnmpFunctions;
}

class CSnmpAgent final : public IMibQuery {
public:
    struct Options {
        QString peer;         // "host:port"; empty: from the environment or 127.0.0.1:161
        QString community;    // empty: "public"
        std::chrono::milliseconds timeout{500};
        int retries = 1;
    };

    CSnmpAgent();
    explicit CSnmpAgent(const Options& options);
    ~CSnmpAgent() override;
    CSnmpAgent(const CSnmpAgent&) = delete;
    CSnmpAgent& operator=(const CSnmpAgent&) = delete;

    // The error status and index of the last query (5 and 0 for one that got
    // no answer at all).
    int ErrorStatus() const { return m_errorStatus; }
    int ErrorIndex() const { return m_errorIndex; }

    // "SNMP Error\n\nStatus: %d\nIndex: %d" through the prompt service.
    void ReportError() const;

    bool IsKernel() const override { return false; }
    std::vector<InterfaceCounters> QueryInterfaces() override;
    quint32 QueryLocalAddress() override { return 0; }  // no SNMP form
    bool VisitTcpRows(const std::function<void(const TcpRow&)>& visit) override;

    // ifNumber.0; false when the GET failed (reported by QueryInterfaces).
    bool QueryInterfaceCount(quint32& count);

    // Number of requests sent since construction (tests count them).
    quint64 RequestCount() const { return m_requests; }

private:
    struct Value;
    struct Failure {
        int status = 0;
        int index = 0;
        bool operator==(const Failure&) const = default;
    };
    // Reports the last query's failure unless this tick (`tickFailure`) has
    // already had one or it is the failure reported last.
    void ReportFailure(std::optional<Failure>& tickFailure);
    bool Request(int pduType, const std::vector<std::vector<unsigned long>>& names,
                 std::vector<Value>& values);
    std::vector<quint32> WalkInterfaceIndices(quint32 limit);

    const detail::NetSnmpFunctions* m_library = nullptr;  // null: the library cannot be loaded
    void* m_session = nullptr;  // net-snmp single-session handle
    int m_errorStatus = 0;
    int m_errorIndex = 0;
    quint64 m_requests = 0;
    // Reported and not yet gone: cleared by a tick without a failure.
    std::optional<Failure> m_lastReported;
};

}  // namespace vantrel
