#pragma once
// A back end that serves tables set by the test.
#include "monitor/HostResolver.h"
#include "monitor/MibTypes.h"

#include <atomic>
#include <mutex>

namespace vantrel::test {

struct FakeMib final : IMibQuery, IMibProvider {
    std::mutex lock;
    bool kernel = true;
    bool tableReadable = true;
    quint32 localAddress = 0;
    std::optional<Ip6Bytes> localAddress6;
    std::vector<InterfaceCounters> interfaces;
    std::vector<TcpRow> rows;
    std::atomic<int> opens{0};
    std::atomic<int> walks{0};
    // The TCP counters; none (as through SNMP) makes every tick walk.
    std::optional<TcpActivity> activity;
    // What the last walk counted; none (as through SNMP) by default.
    std::optional<TcpCensus> census;

    IMibQuery& Open() override
    {
        ++opens;
        return *this;
    }
    bool IsKernel() const override { return kernel; }
    std::vector<InterfaceCounters> QueryInterfaces() override
    {
        std::lock_guard g(lock);
        return interfaces;
    }
    quint32 QueryLocalAddress() override { return localAddress; }
    std::optional<Ip6Bytes> QueryLocalAddress6() override { return localAddress6; }
    // The row of the table, when it carries tcp_info (kernel form only).
    std::optional<TcpRow> QueryConnectionInfo(const TcpRow& row) override
    {
        std::lock_guard g(lock);
        for (const TcpRow& r : rows)
            if (kernel && r.haveInfo && r.SameConnection(row))
                return r;
        return std::nullopt;
    }
    bool VisitTcpRows(const std::function<void(const TcpRow&)>& visit) override
    {
        ++walks;
        std::vector<TcpRow> copy;
        {
            std::lock_guard g(lock);
            if (!tableReadable)
                return false;
            copy = rows;
        }
        for (const auto& r : copy)
            visit(r);
        return true;
    }
    std::optional<TcpActivity> QueryTcpActivity() override
    {
        std::lock_guard g(lock);
        return activity;
    }
    std::optional<TcpCensus> LastTcpCensus() const override { return census; }
};

// Forwards to a FakeMib the test keeps (the probe owns its provider).
struct FakeMibRef final : IMibProvider {
    explicit FakeMibRef(FakeMib& m) : mib(m) {}
    IMibQuery& Open() override { return mib.Open(); }
    FakeMib& mib;
};

struct FakeResolver final : IHostResolver {
    std::optional<QString> host = QStringLiteral("box");
    std::optional<quint32> hostAddress;
    std::function<std::optional<QString>(quint32)> reverse = [](quint32) { return std::nullopt; };
    std::optional<QString> HostName() override { return host; }
    std::optional<quint32> Resolve(const QString&) override { return hostAddress; }
    std::optional<QString> ReverseLookup(quint32 a) override { return reverse(a); }
};

}  // namespace vantrel::test
