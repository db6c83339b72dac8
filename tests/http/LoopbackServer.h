#pragma once
// A small HTTP server on 127.0.0.1 for tests: it captures each request's bytes
// exactly and answers with what the test's handler says. One connection at a
// time; every wait is bounded, so a faulty client cannot hang a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    static constexpr int kIoTimeoutMs = 5000;

    struct Reply {
        std::string bytes;      // written as they stand
        bool holdOpen = false;  // keep the connection until the peer closes it
        int holdMs = kIoTimeoutMs;  // ... or this long at most
    };
    using Handler = std::function<Reply(const std::string& request)>;

    struct Connection {
        std::string request;
        bool peerClosed = false;  // the client closed while we held it open
    };

    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler))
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
    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::vector<Connection> Connections()
    {
        const std::lock_guard lock(m_mutex);
        return m_connections;
    }
    // Waits until `count` connections have been handled completely; the
    // bound (ms) only guards against a hang.
    bool WaitHandled(std::size_t count, int timeoutMs = 30000)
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

    // Header block, then Content-Length bytes of body.
    static std::string ReadRequest(int fd)
    {
        std::string data;
        char buf[4096];
        std::size_t want = std::string::npos;
        while (data.size() < want && WaitReadable(fd, kIoTimeoutMs)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, std::size_t(n));
            const std::size_t end = data.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                want = end + 4;
                const std::size_t cl = data.find("Content-Length: ");
                if (cl != std::string::npos && cl < end)
                    want += std::stoul(data.substr(cl + 16));
            }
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

    // True when the peer closed (EOF or reset) within `holdMs`.
    bool WaitPeerClose(int fd, int holdMs)
    {
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            if (!WaitReadable(fd, 50))
                continue;
            if (::recv(fd, buf, sizeof buf, 0) <= 0)
                return true;
        }
        return false;
    }

    void Serve()
    {
        while (!m_stop) {
            if (!WaitReadable(m_listen, 50))
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Connection c;
            c.request = ReadRequest(fd);
            {
                const std::lock_guard lock(m_mutex);
                m_connections.push_back(c);
            }
            const Reply reply = m_handler(c.request);
            WriteAll(fd, reply.bytes);
            if (reply.holdOpen)
                c.peerClosed = WaitPeerClose(fd, reply.holdMs);
            ::close(fd);
            const std::lock_guard lock(m_mutex);
            m_connections.back().peerClosed = c.peerClosed;
            ++m_handled;
            m_changed.notify_all();
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Connection> m_connections;
    std::size_t m_handled = 0;
    std::thread m_thread;
};

// "HTTP/1.0 <status>" with a Content-Length and the body.
inline std::string HttpReply(const std::string& status, const std::string& body,
                             const std::string& extraHeaders = {})
{
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}
