#pragma once
// A test-file server on 127.0.0.1 that misbehaves on purpose, one way per
// server: headers and then silence, a body cut off part-way, headers
// trickled one line a second, or a good short file once and then only
// error pages. Every connection is served on its own thread
// until the server is destroyed; every wait is bounded by that.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class ScriptedSpeedServer {
public:
    enum class Script {
        HeadersThenSilence,  // "200 OK" with a long Content-Length, then nothing
        BreakAfter64K,       // "200 OK" with 10 MB promised, 64 KiB sent, closed half a second later
        TrickleHeaders,      // "200 OK" and then one more header line each second
        GoodOnceThen503,     // "200 OK" with kGoodBytes the first time, then "503" with kErrorPageBytes
    };
    static constexpr std::size_t kGoodBytes = 1000;
    static constexpr std::size_t kErrorPageBytes = 4000;

    explicit ScriptedSpeedServer(Script script) : m_script(script)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 16) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_accept = std::thread([this] { Accept(); });
    }
    ~ScriptedSpeedServer()
    {
        m_stop = true;
        m_accept.join();
        for (std::thread& t : m_served)
            t.join();
        ::close(m_listen);
    }
    ScriptedSpeedServer(const ScriptedSpeedServer&) = delete;
    ScriptedSpeedServer& operator=(const ScriptedSpeedServer&) = delete;

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/test.dat").arg(m_port); }
    int Connections() const { return m_connections.load(); }

private:
    static bool Readable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    static bool Send(int fd, const std::string& bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Sleeps in small steps, so that the server's end is never held up.
    bool Pause(std::chrono::milliseconds total)
    {
        const auto until = std::chrono::steady_clock::now() + total;
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !m_stop;
    }

    void Accept()
    {
        while (!m_stop) {
            if (!Readable(m_listen, 50))
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            m_served.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    void Serve(int fd)
    {
        // The request's header block (bounded in time and size).
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && Readable(fd, 5000)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, std::size_t(n));
        }
        switch (m_script) {
        case Script::HeadersThenSilence:
            Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n");
            Pause(std::chrono::minutes(2));
            return;
        case Script::BreakAfter64K:
            // The bytes are given time to be read before the line breaks.
            if (Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000000\r\n\r\n") &&
                Send(fd, std::string(65536, 'v')))
                Pause(std::chrono::milliseconds(500));
            return;
        case Script::GoodOnceThen503:
            // HTTP/1.0: one answer per connection, the first connection's good.
            if (m_answered++ == 0)
                Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kGoodBytes) + "\r\n\r\n" +
                             std::string(kGoodBytes, 'g'));
            else
                Send(fd, "HTTP/1.0 503 Service Unavailable\r\nContent-Length: " + std::to_string(kErrorPageBytes) +
                             "\r\n\r\n" + std::string(kErrorPageBytes, 'e'));
            return;
        case Script::TrickleHeaders:
            if (!Send(fd, "HTTP/1.0 200 OK\r\n"))
                return;
            for (int i = 0; i < 120 && Pause(std::chrono::seconds(1)); ++i)
                if (!Send(fd, "X-Trickle: " + std::to_string(i) + "\r\n"))
                    return;
            return;
        }
    }

    const Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_answered{0};
    std::thread m_accept;
    std::vector<std::thread> m_served;  // touched by the accepting thread only, then joined
};

}  // namespace vantrel::test
