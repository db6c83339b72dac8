#pragma once
// The open connection and response of one HTTP request (see SendHttpRequest.h).
// Whoever receives them owns them; destroying an object closes it.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace vantrel {

namespace detail {
class HttpHelperClient;
}

// The response. Reads are pull-style: the body arrives only as fast as it is
// read, with a bounded buffer in between.
class CHttpFile {
public:
    explicit CHttpFile(std::shared_ptr<detail::HttpHelperClient> transfer);
    ~CHttpFile();

    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // The final response's status code (after redirects), e.g. 200 or 404.
    int StatusCode() const;
    // The Content-Length header's value, -1 when the response has none.
    std::int64_t ContentLength() const;

    // Reads up to n bytes into buffer, waiting for them: fewer than n only at
    // the end of the body. Returns the count, or -1 when the request failed
    // (connection dropped, body cut short, no data for the idle time-out, the
    // session closed, or this file closed).
    std::int64_t Read(void* buffer, std::int64_t n);

    // The next line of the body without its "\n" or "\r\n"; a line longer than
    // kMaxLineBytes comes in pieces of that size. False at the end of the body
    // or on failure (then Failed() is true).
    static constexpr std::int64_t kMaxLineBytes = 1 << 20;
    bool ReadString(QByteArray& line);
    bool Failed() const;

    void Close();
    bool IsOpen() const { return bool(m_transfer); }

private:
    std::shared_ptr<detail::HttpHelperClient> m_transfer;
    bool m_failed = false;
};

// The connection to the host. The response keeps its own hold on the
// transfer, so the two may be closed in either order.
class CHttpConnection {
public:
    CHttpConnection(QString host, int port, std::shared_ptr<detail::HttpHelperClient> transfer);
    ~CHttpConnection();

    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    const QString& Host() const { return m_host; }
    int Port() const { return m_port; }

    void Close();
    bool IsOpen() const { return bool(m_transfer); }

private:
    QString m_host;
    int m_port;
    std::shared_ptr<detail::HttpHelperClient> m_transfer;
};

}  // namespace vantrel
