#pragma once
// A TCP server on 127.0.0.1 for the WhoIs and Time Protocol tests. For each
// connection it reads the client's line (WhoIs: up to CR LF) or nothing (Time
// Protocol), records it, and answers as the test's handler says: bytes in one
// or more pieces, then close, or hold the connection until the client closes
// it. One connection at a time; every wait is bounded, so a faulty client
// cannot hang a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class ScriptedServer {
public:
    struct Reply {
        std::vector<std::string> pieces;  // sent one after another
        int pauseMs = 0;                  // between pieces, so they arrive apart
        bool holdOpen = false;            // keep the connection until the client closes it
    };
    using Handler = std::function<Reply(const std::string& line)>;

    struct Connection {
        std::string line;         // what the client sent (WhoIs: with its CR LF)
        bool peerClosed = false;  // the client closed while it was held
    };

    static constexpr int kIoTimeoutMs = 10000;

    // readLine: read the client's query up to CR LF before answering.
    ScriptedServer(Handler handler, bool readLine) : m_handler(std::move(handler)), m_readLine(readLine)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }
    // From now on, close each connection at once, without reading or answering.
    void SetCloseAtOnce(bool on) { m_closeAtOnce = on; }
    // "127.0.0.1:port", as the server settings take it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    std::vector<Connection> Connections()
    {
        const std::lock_guard lock(m_mutex);
        return m_connections;
    }
    // Waits (bounded) until `count` connections have sent their line.
    bool WaitAccepted(std::size_t count, int timeoutMs = kIoTimeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_connections.size() >= count; });
    }
    // Waits (bounded) until the answers of `count` connections are written
    // (on loopback they then wait in the client's receive queue).
    bool WaitWritten(std::size_t count, int timeoutMs = kIoTimeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_written >= count; });
    }
    // Waits (bounded) until `count` connections have been handled completely.
    bool WaitHandled(std::size_t count, int timeoutMs = kIoTimeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_handled >= count; });
    }

private:
    static bool WaitReadable(int fd, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    static std::string ReadLine(int fd)
    {
        std::string data;
        char buf[512];
        while (data.find("\r\n") == std::string::npos && data.size() < 4096 &&
               WaitReadable(fd, kIoTimeoutMs)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, std::size_t(n));
        }
        return data;
    }

    static void WriteAll(int fd, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kIoTimeoutMs) <= 0)
                return;
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += std::size_t(n);
        }
    }

    bool WaitPeerClose(int fd)
    {
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            if (!WaitReadable(fd, 20))
                continue;
            if (::recv(fd, buf, sizeof buf, 0) <= 0)
                return true;
        }
        return false;
    }

    void Serve()
    {
        while (!m_stop) {
            if (!WaitReadable(m_listen, 20))
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Connection c;
            const bool closeAtOnce = m_closeAtOnce;
            if (!closeAtOnce && m_readLine)
                c.line = ReadLine(fd);
            const Reply reply = closeAtOnce ? Reply{} : m_handler(c.line);
            {
                const std::lock_guard lock(m_mutex);
                m_connections.push_back(c);
                m_changed.notify_all();
            }
            for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
                if (i > 0 && reply.pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
                WriteAll(fd, reply.pieces[i]);
            }
            {
                const std::lock_guard lock(m_mutex);
                ++m_written;
                m_changed.notify_all();
            }
            if (reply.holdOpen)
                c.peerClosed = WaitPeerClose(fd);
            ::close(fd);
            const std::lock_guard lock(m_mutex);
            m_connections.back().peerClosed = c.peerClosed;
            ++m_handled;
            m_changed.notify_all();
        }
    }

    Handler m_handler;
    bool m_readLine;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeAtOnce{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Connection> m_connections;
    std::size_t m_written = 0;
    std::size_t m_handled = 0;
    std::thread m_thread;
};

// A loopback port with nobody listening: bound, then closed.
inline int RefusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A loopback port whose SYNs go unanswered, as behind a firewall that drops
// them: a listener with a backlog of 0 whose one queued connection is never
// accepted. Linux drops a SYN while the accept queue is full, so a connect()
// to it waits until its own time-out.
class DroppingListener {
public:
    DroppingListener()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Fills the queue (a backlog of 0 holds one connection).
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~DroppingListener()
    {
        ::close(m_filler);
        ::close(m_listen);
    }
    DroppingListener(const DroppingListener&) = delete;
    DroppingListener& operator=(const DroppingListener&) = delete;
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_listen = -1;
    int m_filler = -1;
    int m_port = 0;
};

}  // namespace vantrel::test
