#pragma once
// An HTTP server on 127.0.0.1 for tests of slow and hostile peers: every
// connection gets a thread of its own (a stalled one never holds up the
// next), and the test's script answers it with writes and pauses, e.g. one
// header line every 5 s, "102 Processing" every second, or nothing at all.
// Each request is recorded when it has arrived, before the script runs.
// Every wait is bounded, and destroying the server ends every script at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptServer {
public:
    // One accepted connection, as the script sees it.
    class Conn {
    public:
        Conn(int fd, const std::atomic<bool>& stop) : m_fd(fd), m_stop(stop) {}
        // False when the peer is gone or the server stops.
        bool Send(const std::string& bytes)
        {
            std::size_t done = 0;
            while (done < bytes.size()) {
                if (m_stop)
                    return false;
                pollfd p{m_fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += std::size_t(n);
            }
            return true;
        }
        // Waits `ms`; false as soon as the peer closes or the server stops.
        bool Pause(int ms)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            char buf[1024];
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                    return false;
            }
            return !m_stop;
        }

    private:
        int m_fd;
        const std::atomic<bool>& m_stop;
    };

    // Gets the request's bytes (header block and Content-Length body).
    using Script = std::function<void(const std::string& request, Conn& conn)>;

    explicit ScriptServer(Script script) : m_script(std::move(script))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~ScriptServer()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_workers)
            t.join();
        ::close(m_listen);
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return Base() + path; }

    std::vector<std::string> Requests()
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // How many requests so far begin with "METHOD TARGET" starting with
    // `prefix` after the method, e.g. "/vw_msg.asp".
    std::size_t Count(const std::string& pathPrefix)
    {
        std::size_t n = 0;
        for (const std::string& r : Requests()) {
            const std::size_t space = r.find(' ');
            n += space != std::string::npos && r.compare(space + 1, pathPrefix.size(), pathPrefix) == 0;
        }
        return n;
    }
    // Waits (bounded) until `count` requests have arrived.
    bool WaitRequests(std::size_t count, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_requests.size() >= count; });
    }
    // Connections whose script has not ended yet.
    int Open() const { return m_open.load(); }

    // "HTTP/1.0 200 OK" with a Content-Length and the body.
    static std::string Reply(const std::string& status, const std::string& body)
    {
        return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

private:
    static std::string ReadRequest(int fd, const std::atomic<bool>& stop)
    {
        std::string data;
        char buf[4096];
        std::size_t want = std::string::npos;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (data.size() < want && !stop && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, std::size_t(n));
            const std::size_t head = data.find("\r\n\r\n");
            if (want == std::string::npos && head != std::string::npos) {
                want = head + 4;
                const std::size_t cl = data.find("Content-Length: ");
                if (cl != std::string::npos && cl < head)
                    want += std::stoul(data.substr(cl + 16));
            }
        }
        return data;
    }

    void Accept()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_open;
            m_workers.emplace_back([this, fd] {
                const std::string request = ReadRequest(fd, m_stop);
                {
                    const std::lock_guard lock(m_mutex);
                    m_requests.push_back(request);
                    m_changed.notify_all();
                }
                Conn conn(fd, m_stop);
                m_script(request, conn);
                ::close(fd);
                --m_open;
            });
        }
    }

    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;  // touched by the acceptor only, then joined
};

// The target of a request ("/vw_msg.asp?msg=4&oem=1"), empty when malformed.
inline std::string RequestTarget(const std::string& request)
{
    const std::size_t s1 = request.find(' ');
    const std::size_t s2 = s1 == std::string::npos ? s1 : request.find(' ', s1 + 1);
    return s2 == std::string::npos ? std::string() : request.substr(s1 + 1, s2 - s1 - 1);
}
