#pragma once
// One request on libcurl's multi interface, driven by whoever waits for it
// (no thread of its own). It runs inside the HTTP helper program
// (HttpHelperMain.cpp), so that libcurl and the TLS libraries it brings are
// mapped only in a short-lived process, never in the monitor. Not for use
// outside src/content.
#include "content/InternetSession.h"
#include "content/SessionState.h"

#include <QByteArray>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::detail {

// Makes libcurl ready once per process.
void EnsureCurlInitialised();

class HttpTransfer {
public:
    // Above this many unread bytes the transfer pauses until the reader
    // catches up: the body never piles up in memory.
    static constexpr std::size_t kHighWaterBytes = 256 * 1024;
    // libcurl's receive buffer; large, so that small reads by the caller do
    // not mean small reads from the socket.
    static constexpr long kCurlBufferBytes = 64 * 1024;

    struct Request {
        QByteArray url;  // a parsed, canonical http URL
        std::optional<QByteArray> body;
        QByteArray agent;
        ProxyAccess access = ProxyAccess::Preconfigured;
        QByteArray proxyName;
    };

    explicit HttpTransfer(std::shared_ptr<SessionState> session);
    ~HttpTransfer();

    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Sends the request and waits for the final response's headers.
    bool Start(const Request& request);

    int StatusCode() const { return m_status; }
    std::int64_t ContentLength() const { return m_contentLength; }

    // Up to n bytes of the body, as soon as any are there: 0 at the end of
    // the body, -1 on failure (see CHttpFile::Read for the causes).
    std::int64_t ReadSome(char* buffer, std::int64_t n);
    // What the last failure was, for the helper's report.
    const char* Error() const { return m_why ? m_why : ""; }

private:
    enum class Until { Headers, Data };
    bool Pump(Until until);
    bool Fail(const char* why);
    std::size_t Buffered() const { return m_buffer.size() - m_head; }
    void Consume(std::size_t n);

    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int OnConnected(void* self, char*, char*, int, int);

    std::shared_ptr<SessionState> m_session;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    QByteArray m_body;                 // POST body: libcurl reads it in place
    char m_error[CURL_ERROR_SIZE] = {};

    std::vector<char> m_buffer;        // received, not yet read
    std::size_t m_head = 0;            // first unread byte in m_buffer
    bool m_paused = false;
    bool m_connected = false;
    bool m_headersDone = false;
    bool m_done = false;               // libcurl finished the transfer
    bool m_failed = false;
    const char* m_why = nullptr;       // the first failure's cause
    int m_blockStatus = 0;             // status line of the header block being read
    bool m_blockHasLocation = false;
    int m_status = 0;
    std::int64_t m_contentLength = -1;
    std::chrono::steady_clock::time_point m_lastProgress;
    // When the whole request must be over (SessionState::requestDeadline).
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    // When the final response's header block must be complete.
    std::chrono::steady_clock::time_point m_headersDeadline = std::chrono::steady_clock::time_point::max();
};

}  // namespace vantrel::detail
