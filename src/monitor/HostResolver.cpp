/*
 * Blocking name services come through SystemResolver's C library calls, and CNameCache serves
 * reverse lookups from a per-address cache without blocking. CNameCache::Lookup answers from the
 * cache on the caller's thread and queues unknown or expired addresses. One detached worker
 * thread, started on demand, runs Shared::Run to drain that queue and store each answer with an
 * expiry time. Both sides share the mutex-guarded state in Shared. The destructor only sets
 * `stopping`, and the worker's shared_ptr keeps that state alive until the worker ends.
 */
#include "monitor/HostResolver.h"

#include "monitor/IpAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace vantrel {

std::optional<QString> SystemResolver::HostName()
{
    char name[256] = {};
    // The buffer is zeroed and one byte is kept back, so a name cut short at 255 characters still
    // ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(name);
}

std::optional<quint32> SystemResolver::Resolve(const QString& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    // With AF_INET in the hints, every result is a sockaddr_in. Only the first one is used.
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    const quint32 address = AddressFromNetworkBytes(reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr));
    freeaddrinfo(result);
    return address;
}

std::optional<QString> SystemResolver::ReverseLookup(quint32 address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr.s_addr, &address, 4);  // the value holds the bytes in network order
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail instead of coming back as numeric text, so
    // it yields nothing.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    // Host names are at most 255 characters (RFC 1035).
    return QString::fromLocal8Bit(host).left(255);
}

std::optional<QString> SystemResolver::ReverseLookup6(const Ip6Bytes& address)
{
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    std::memcpy(&sa.sin6_addr, address.data(), 16);
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(host).left(255);
}

struct CNameCache::Shared {
    struct Entry {
        std::optional<QString> name;
        std::chrono::steady_clock::time_point expires;
        bool pending = false;
    };
    std::shared_ptr<IHostResolver> resolver;
    Clock clock;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<IpAddr> queue;
    std::map<IpAddr, Entry> entries;
    bool stopping = false;
    bool threadRunning = false;

    void Run()
    {
        std::unique_lock guard(lock);
        while (!stopping) {
            if (queue.empty()) {
                // The wait releases the lock. The loop checks `stopping` again on any wakeup,
                // spurious ones included.
                wake.wait(guard);
                continue;
            }
            const IpAddr address = queue.front();
            queue.pop_front();
            // The lock is released around the blocking lookup so that Lookup calls and the
            // destructor never wait for the name service.
            guard.unlock();
            std::optional<QString> name = address.IsV6() ? resolver->ReverseLookup6(address.V6Bytes())
                                                         : resolver->ReverseLookup(address.V4Value());
            guard.lock();
            const auto now = clock();
            Entry& e = entries[address];
            e.name = std::move(name);
            e.pending = false;
            // An answer read at time t keeps until t+300 s, and "no name" only until t+30 s.
            e.expires = now + (e.name ? kSuccessLifetime : kFailureLifetime);
        }
        threadRunning = false;
    }
};

CNameCache::CNameCache(std::shared_ptr<IHostResolver> resolver, Clock clock) : m_shared(std::make_shared<Shared>())
{
    m_shared->resolver = std::move(resolver);
    m_shared->clock = clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); };
}

CNameCache::~CNameCache()
{
    std::lock_guard guard(m_shared->lock);
    // This is set under the lock that Run checks it under. A lookup already in progress still
    // finishes, and its answer is stored where nobody reads it.
    m_shared->stopping = true;
    m_shared->wake.notify_all();
}

std::optional<QString> CNameCache::Lookup(const IpAddr& address)
{
    Shared& s = *m_shared;
    std::lock_guard guard(s.lock);
    const auto now = s.clock();
    auto it = s.entries.find(address);
    // A pending address returns its old name without being queued again, so an address sits in the
    // queue at most once.
    if (it != s.entries.end() && (it->second.pending || now < it->second.expires))
        return it->second.name;  // during a refresh: the stale name
    std::optional<QString> stale;
    if (it != s.entries.end())
        stale = it->second.name;  // shown until the fresh answer arrives
    // With 64 addresses already waiting, nothing is queued. A later call for the same address
    // tries again.
    if (s.queue.size() >= kMaxPending)
        return stale;
    // At 4096 entries, every answered name is dropped at once rather than the oldest first.
    if (s.entries.size() >= kMaxEntries) {
        // Forget answered entries; pending ones are still awaited.
        for (auto e = s.entries.begin(); e != s.entries.end();)
            e = e->second.pending ? std::next(e) : s.entries.erase(e);
    }
    Shared::Entry& e = s.entries[address];
    e.pending = true;
    e.name = stale;
    s.queue.push_back(address);
    // This is checked and set under the lock, so at most one worker runs at a time.
    if (!s.threadRunning) {
        s.threadRunning = true;
        // Detached on purpose: a lookup may block for as long as the name
        // service takes, and nothing must wait for it at exit. The thread
        // holds the shared state alive until it ends.
        std::thread([shared = m_shared] { shared->Run(); }).detach();
    }
    s.wake.notify_one();
    return stale;
}

}  // namespace vantrel
