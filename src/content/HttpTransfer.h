#pragma once
// Inside the HTTP helper: one request on libcurl's multi interface, driven by
// whoever waits for it (no thread of its own), and the session state that can
// wake it. Not for use outside src/content.
#include "content/InternetSession.h"

#include <QByteArray>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantrel::detail {

struct SessionState {
    std::atomic<bool> closed{false};
    std::chrono::milliseconds connectTimeout = CInternetSession::kConnectTimeout;
    std::chrono::milliseconds idleTimeout = CInternetSession::kIdleTimeout;
    std::chrono::milliseconds requestDeadline{0};  // 0: none

    // Sets the switch and wakes every transfer that waits in curl_multi_poll.
    void Close();
    void Register(CURLM* multi);
    void Unregister(CURLM* multi);

private:
    std::mutex m_mutex;
    std::vector<CURLM*> m_waiting;  // multi handles of the live transfers
};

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

    // See CHttpFile::Read and ReadString.
    std::int64_t Read(char* buffer, std::int64_t n);
    enum class LineResult { Line, End, Failed };
    LineResult ReadLine(QByteArray& line, std::int64_t maxBytes);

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
    int m_blockStatus = 0;             // status line of the header block being read
    bool m_blockHasLocation = false;
    int m_status = 0;
    std::int64_t m_contentLength = -1;
    std::chrono::steady_clock::time_point m_lastProgress;
    // When the whole request must be over (SessionState::requestDeadline).
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

}  // namespace vantrel::detail
