/*
 * Raw request text from the loopback server goes through ParseRequest into a Request. Answer looks
 * up its path in the route table under a mutex, calls the route outside the lock and turns
 * anything unmatched into a 404. Requests and RequestsFor keep no record of their own: each call
 * parses the server's stored connections again. WaitUntil lets a test poll such counts while its
 * own Qt events keep running.
 */
#pragma once
// A content server on 127.0.0.1 for the tests: it records every request
// (method, path with query, headers, body) and answers from a table of routes
// keyed by path (without the query). Unknown paths get a 404. One connection at
// a time; every wait is bounded (LoopbackServer).
#include "http/LoopbackServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace contenttest {

struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;    // without the query
    std::string version;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

inline Request ParseRequest(const std::string& raw)
{
    Request r;
    // Without a blank line the whole text is the head and the body stays empty; with one, the body
    // is everything after the four separator bytes.
    const std::size_t headEnd = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, headEnd);
    if (headEnd != std::string::npos)
        r.body = raw.substr(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // The target lies between the first and last space, so "GET /a?b=1 HTTP/1.1" gives method GET,
    // target /a?b=1 and version HTTP/1.1. A first line with fewer than two spaces leaves all three
    // empty, and the path then ends up empty too.
    const std::size_t s1 = first.find(' ');
    const std::size_t s2 = first.rfind(' ');
    if (s1 != std::string::npos && s2 != std::string::npos && s2 > s1) {
        r.method = first.substr(0, s1);
        r.target = first.substr(s1 + 1, s2 - s1 - 1);
        r.version = first.substr(s2 + 1);
    }
    r.path = r.target.substr(0, r.target.find('?'));
    // Each pass reads the line after lineEnd. Lines without a colon are skipped, only leading
    // spaces are cut from a value, and a repeated header name keeps its last value.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                                 : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ')
            ++v;
        r.headers[name] = line.substr(v);
    }
    return r;
}

class ScriptedContentServer {
public:
    using Route = std::function<LoopbackServer::Reply(const Request&)>;

    // Answers `path` with the same reply every time.
    void Serve(const std::string& path, const std::string& status, const std::string& body)
    {
        On(path, [reply = HttpReply(status, body)](const Request&) {
            return LoopbackServer::Reply{reply};
        });
    }
    void On(const std::string& path, Route route)
    {
        const std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(route);
    }

    // "http://127.0.0.1:<port>", the value for VANTREL_CONTENT_URL.
    QByteArray Base() const { return QByteArray("http://127.0.0.1:") + QByteArray::number(m_server.Port()); }

    // Nothing is cached, so each call and each RequestsFor parses every stored connection afresh.
    std::vector<Request> Requests()
    {
        std::vector<Request> out;
        for (const auto& c : m_server.Connections())
            out.push_back(ParseRequest(c.request));
        return out;
    }
    std::vector<Request> RequestsFor(const std::string& path)
    {
        std::vector<Request> out;
        for (Request& r : Requests())
            if (r.path == path)
                out.push_back(std::move(r));
        return out;
    }
    std::vector<LoopbackServer::Connection> Connections() { return m_server.Connections(); }

private:
    LoopbackServer::Reply Answer(const std::string& raw)
    {
        const Request r = ParseRequest(raw);
        // The route is copied out and run after the lock is released, so a slow route does not
        // hold up On, and a route that calls On does not block on the mutex.
        Route route;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_routes.find(r.path);
            if (it != m_routes.end())
                route = it->second;
        }
        if (!route)
            return {HttpReply("404 Not Found", "")};
        return route(r);
    }

    std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    LoopbackServer m_server{[this](const std::string& raw) { return Answer(raw); }};
};

// Processes this thread's events until `done` holds or `timeoutMs` passes.
template <typename Pred>
bool WaitUntil(Pred done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The predicate is checked before any wait, so a condition that already holds returns true at
    // once. Each turn handles events for up to 10 ms and then sleeps 2 ms, so the time-out can be
    // passed by about one turn.
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace contenttest
