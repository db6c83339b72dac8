#pragma once
// The speed test's download worker. It fetches the test file over HTTP in
// reads of 1,024 bytes and counts the bytes; at the end of the file it asks for
// the same URL again on the same session, so the count goes on for as long as
// the test runs. It stops when a read or a new request fails, which is what
// closing its session (SessionHandle().Close(), from any thread) brings about.
//
// Only an answer of 2xx is counted. Anything that ends the download before
// its owner closes the session (no connection, an error status, a broken
// line, no answer within kConnectLimit) leaves the worker Failed with a
// reason, so that a test that did not run to its end is never taken for one.
// A watchdog closes the session when the headers have not come within
// kConnectLimit, and in any case once kConnectLimit plus the test's eleven
// seconds (and a second's grace) have passed: a server trickling its headers
// or its body cannot hold the test open.
//
// Whoever starts it may let go of it at any time: the thread keeps what it
// uses alive until it ends, and the counter and the session handle stay valid
// for everyone who holds this object.
#include "content/InternetSession.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {

// Milliseconds of a steady clock, in 32 bits as the speed test keeps them
// (differences are taken modulo 2^32). Never 0, which stands for "not taken".
std::uint32_t TickCount();

enum class TransferState {
    Connecting,   // the request is on its way; no answer yet
    Downloading,  // a 2xx answer came; its body is being counted
    Failed,       // ended on its own (FailureReason() says why)
    Stopped,      // ended because its owner closed the session
};

class CTransferThread {
public:
    static constexpr std::int64_t kReadBytes = 1024;
    static constexpr const char* kAgent = "Linvara";
    // From the start until the answer's headers: connecting, sending the
    // request and the server's reply together.
    static constexpr std::chrono::milliseconds kConnectLimit{15000};
    // The test itself: eleven ticks of one second from the first byte.
    static constexpr std::chrono::milliseconds kTestLength{11000};
    // Beyond the owner's end of the test, before the watchdog steps in.
    static constexpr std::chrono::milliseconds kDeadlineGrace{1000};

    // Makes the session from the "Proxy" settings, read now: through the
    // proxy of "ProxyAddress" when "CurrTransRate" is non-zero (a proxy
    // without a port gets "ProxyPort"), else the system's settings.
    CTransferThread();
    // Closes the session if the thread never ran; a running thread goes on
    // until its next read fails.
    ~CTransferThread();

    CTransferThread(const CTransferThread&) = delete;
    CTransferThread& operator=(const CTransferThread&) = delete;

    void SetUrl(const QString& url) { m_url = url; }
    // Called on the worker thread once the response has arrived, just before
    // the first read; the worker waits until it returns.
    void SetStartedCallback(std::function<void()> callback) { m_started = std::move(callback); }
    // Called on the worker thread when it ends, whatever the reason.
    void SetFinishedCallback(std::function<void()> callback) { m_finished = std::move(callback); }
    // A shorter bound for the answer, for tests. Set before Start().
    void SetConnectLimit(std::chrono::milliseconds limit) { m_connectLimit = limit; }

    // Starts the thread. False when it cannot be made.
    bool Start();

    // Bytes received so far.
    std::uint64_t Bytes() const;
    // Where the download stands, and why it failed ("" unless Failed).
    TransferState State() const;
    QString FailureReason() const;
    // The worker has ended (or was never started).
    bool IsFinished() const;
    // Waits up to `ms` for the worker to end; true when it has.
    bool WaitFinished(int ms) const;
    // Closes the session: every read in progress or to come fails.
    CInternetSession::Handle SessionHandle() const;
    // The proxy the session uses ("" for the system's settings).
    QString ProxyName() const;

    // The session's proxy name for a stored address and port: "host:port",
    // with the port added when the address has none.
    static QString ProxyWithPort(const QString& address, int port);

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared, QString url, std::function<void()> started,
                    std::function<void()> finished);
    static void Watch(std::shared_ptr<Shared> shared, std::chrono::milliseconds connectLimit);

    std::shared_ptr<Shared> m_shared;
    QString m_url;
    std::function<void()> m_started;
    std::function<void()> m_finished;
    std::chrono::milliseconds m_connectLimit = kConnectLimit;
    bool m_running = false;
};

}  // namespace vantrel
