#pragma once
// A blocking TCP client connection for the one-shot tools (WhoIs, Time
// Protocol), which another thread can stop: StopSwitch::Stop() shuts the
// connection's socket down (shutdown(SHUT_RDWR)), which wakes a connect() or
// recv() blocked in it. On Linux close() alone does not wake a blocked recv(),
// and a closed descriptor number may be reused at once, so the socket is only
// ever closed by the thread that owns the connection.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <mutex>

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

    bool SendAll(const QByteArray& bytes);

    // One recv(): the byte count, 0 when the peer closed the connection (or
    // capacity is 0), -1 on an error, a timeout or a stop.
    qint64 Receive(char* buffer, qint64 capacity);

    // Closes the socket (the stop switch no longer refers to it).
    void Close();

private:
    StopSwitch* m_stop;
    int m_fd = -1;
    std::chrono::milliseconds m_receiveTimeout{0};
};

}  // namespace vantrel
