#pragma once
// The caller-owned context of HTTP requests: the agent name sent as User-Agent,
// the proxy choice, and a stop switch. Closing the session, from any thread,
// makes every request of it that is connecting, waiting or reading fail at
// once, and every later one fail without touching the network. A session is
// used by one thread; only Close() (and the Handle) may come from another.
#include <QString>

#include <chrono>
#include <memory>

namespace vantrel {

namespace detail {
struct SessionState;
}

enum class ProxyAccess {
    // The system's settings: libcurl's proxy environment (http_proxy, no_proxy).
    Preconfigured,
    // No proxy at all, whatever the environment says.
    Direct,
    // Every request through the named proxy ("host:port" or a proxy URL);
    // no_proxy still applies.
    Named,
};

class CInternetSession {
public:
    // Defaults of the platform HTTP stack the program was built against.
    static constexpr std::chrono::milliseconds kConnectTimeout{60000};
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};  // no data
    static constexpr int kMaxRedirects = 5;

    explicit CInternetSession(QString agent, ProxyAccess access = ProxyAccess::Preconfigured,
                              QString proxyName = {});
    // Closes the session.
    virtual ~CInternetSession();

    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    const QString& Agent() const { return m_agent; }
    ProxyAccess Access() const { return m_access; }
    const QString& ProxyName() const { return m_proxyName; }

    // The stop switch. Thread-safe; closing twice is harmless.
    void Close();
    bool IsClosed() const;

    // What another thread keeps to close the session: it stays valid, and
    // Close() harmless, after the session object is gone (the speed-test
    // dialog holds one while its worker owns the session).
    class Handle {
    public:
        Handle() = default;
        void Close() const;
        bool IsClosed() const;
        explicit operator bool() const { return bool(m_state); }

    private:
        friend class CInternetSession;
        std::shared_ptr<detail::SessionState> m_state;
    };
    Handle GetHandle() const;

    // Shorter time-outs, for tests. Set before any request.
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle);

    // One overall deadline for each request of this session, counted from
    // its start: connecting, sending, the headers (interim 1xx answers and
    // redirects included) and every read of the body. A request still
    // unfinished then fails, however steadily the server trickles bytes (the
    // idle time-out alone never ends a server that sends a line a second).
    // Zero, the default, sets none. Set before any request.
    void SetRequestDeadline(std::chrono::milliseconds deadline);

    // The shared state the requests of this session hold.
    const std::shared_ptr<detail::SessionState>& State() const { return m_state; }

private:
    QString m_agent;
    ProxyAccess m_access;
    QString m_proxyName;
    std::shared_ptr<detail::SessionState> m_state;
};

}  // namespace vantrel
