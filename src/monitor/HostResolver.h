#pragma once
// Name resolution for the probe: the machine's own address by its host name,
// and website names by reverse lookup. IHostResolver is the blocking seam
// (tests replace it); CNameCache puts reverse lookups off the statistics
// tick, so a slow name service never freezes the figures.
#include "monitor/IpAddress.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

class IHostResolver {
public:
    virtual ~IHostResolver() = default;
    // The machine's host name; nothing when it cannot be read.
    virtual std::optional<QString> HostName() = 0;
    // The first IPv4 address of a name; nothing when it does not resolve.
    virtual std::optional<quint32> Resolve(const QString& name) = 0;
    // The name of an IPv4 address; nothing when it has none.
    virtual std::optional<QString> ReverseLookup(quint32 address) = 0;
    // The name of an IPv6 address; nothing when it has none.
    virtual std::optional<QString> ReverseLookup6(const Ip6Bytes&) { return std::nullopt; }
};

// gethostname(), getaddrinfo() and getnameinfo(): thread-safe.
class SystemResolver final : public IHostResolver {
public:
    std::optional<QString> HostName() override;
    std::optional<quint32> Resolve(const QString& name) override;
    std::optional<QString> ReverseLookup(quint32 address) override;
    std::optional<QString> ReverseLookup6(const Ip6Bytes& address) override;
};

// Reverse lookups on a thread of their own, with answers cached per address:
// names for kSuccessLifetime, "no name" for the shorter kFailureLifetime.
class CNameCache {
public:
    static constexpr std::chrono::seconds kSuccessLifetime{300};
    static constexpr std::chrono::seconds kFailureLifetime{30};
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::size_t kMaxEntries = 4096;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit CNameCache(std::shared_ptr<IHostResolver> resolver, Clock clock = {});
    // Does not wait for a lookup in progress: the lookup thread is left to
    // finish on its own and then ends.
    ~CNameCache();
    CNameCache(const CNameCache&) = delete;
    CNameCache& operator=(const CNameCache&) = delete;

    // The known name of the address. Nothing while it is being looked up or
    // has no name; an unknown or stale address is queued for a lookup.
    std::optional<QString> Lookup(const IpAddr& address);
    std::optional<QString> Lookup(quint32 address) { return Lookup(IpAddr::V4(address)); }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace vantrel
