#pragma once
// A TCP client connection for the one-shot tools (WhoIs, Time Protocol) whose
// every wait is bounded and which another thread can stop. The socket is
// non-blocking and each wait is a poll() of at most kStopCheckInterval, so a
// connect or a receive ends at its own time-out, at the connection's overall
// deadline, or soon after StopSwitch::Stop(), which also shuts the socket down
// (shutdown(SHUT_RDWR)). On Linux close() alone does not wake a blocked recv(),
// and a closed descriptor number may be reused at once, so the socket is only
// ever closed by the thread that owns the connection.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <mutex>
#include <optional>

namespace vantrel {

// Shared between the thread that runs a query and the one that may stop it.
class StopSwitch {
public:
    // Stops the connection in progress, if any, and every one attached later.
    void Stop();
    bool Stopped() const;

private:
    friend class TcpClient;
    // False when the switch was already thrown (the socket is then shut down).
    bool Attach(int fd);
    void Detach(int fd);

    mutable std::mutex m_lock;
    int m_fd = -1;
    bool m_stopped = false;
};

class TcpClient {
public:
    using Clock = std::chrono::steady_clock;
    // The longest single poll(): how late a stop may be noticed.
    static constexpr std::chrono::milliseconds kStopCheckInterval{100};

    enum class Error {
        None,
        Socket,   // no socket could be created (descriptors or memory exhausted)
        Resolve,  // the name has no address
        Connect,  // refused, unreachable or timed out
        Stopped,  // the stop switch was thrown
    };

    // `stop` may be null; it must outlive the client.
    explicit TcpClient(StopSwitch* stop = nullptr);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves `host` (a name, a dotted IPv4 or an IPv6 address) and connects
    // to the first of its addresses that accepts. `detail` gets the failing
    // call and its reason.
    Error Connect(const QString& host, quint16 port, QString* detail = nullptr);

    // A bound for each receive; a receive that waits longer fails. Zero (the
    // default) waits as long as the peer keeps the connection open.
    void SetReceiveTimeout(std::chrono::milliseconds timeout);
    // A bound for each connection attempt (one per address); zero: none but
    // the deadline.
    void SetConnectTimeout(std::chrono::milliseconds timeout);
    // The end of the whole exchange: no connect or receive waits past it.
    void SetDeadline(Clock::time_point deadline);
    // True when the last connect or receive failed because a time-out or the
    // deadline passed.
    bool TimedOut() const { return m_timedOut; }
    // When the connect() that succeeded was called (after name resolution):
    // the start of a round trip.
    Clock::time_point ConnectStarted() const { return m_connectStarted; }

    bool SendAll(const QByteArray& bytes);

    // One recv(): the byte count, 0 when the peer closed the connection (or
    // capacity is 0), -1 on an error, a timeout or a stop.
    qint64 Receive(char* buffer, qint64 capacity);

    // Closes the socket (the stop switch no longer refers to it).
    void Close();

private:
    // Waits until the socket is ready for `events`, `limit` passes, the
    // deadline passes or the switch is thrown. 1: ready, 0: timed out, -1:
    // stopped or poll() failed.
    int Wait(short events, std::optional<Clock::time_point> limit);
    std::optional<Clock::time_point> Limit(std::chrono::milliseconds timeout) const;

    StopSwitch* m_stop;
    int m_fd = -1;
    std::chrono::milliseconds m_receiveTimeout{0};
    std::chrono::milliseconds m_connectTimeout{0};
    std::optional<Clock::time_point> m_deadline;
    bool m_timedOut = false;
    Clock::time_point m_connectStarted;
};

}  // namespace vantrel
