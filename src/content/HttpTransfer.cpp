#include "content/HttpTransfer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vantrel::detail {

namespace {

Q_LOGGING_CATEGORY(lcHttp, "vantrel.content.http")

// The longest single wait in curl_multi_poll. A wake-up from the session
// returns at once; this only bounds how stale the idle check can be.
constexpr int kMaxPollMs = 1000;

bool StartsWithNoCase(const char* data, std::size_t size, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return size >= n && ::strncasecmp(data, prefix, n) == 0;
}

}  // namespace

void EnsureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransfer::HttpTransfer(std::shared_ptr<SessionState> session) : m_session(std::move(session))
{
    EnsureCurlInitialised();
}

HttpTransfer::~HttpTransfer()
{
    if (m_multi) {
        // Unregister first, so that a Close() on another thread never wakes a
        // multi handle that is being freed.
        m_session->Unregister(this);
        if (m_easy)
            curl_multi_remove_handle(m_multi, m_easy);
    }
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headers);
}

bool HttpTransfer::Fail(const char* why)
{
    if (!m_failed) {
        m_why = why;
        qCDebug(lcHttp, "request failed: %s%s%s", why, m_error[0] ? ": " : "", m_error);
    }
    m_failed = true;
    return false;
}

bool HttpTransfer::Start(const Request& request)
{
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy)
        return Fail("curl_easy_init/curl_multi_init");
    if (m_session->requestDeadline.count() > 0)
        m_deadline = std::chrono::steady_clock::now() + m_session->requestDeadline;
    // The idle time-out restarts with every header line, so a server that
    // trickles one a second would hold the request forever: the whole header
    // block must be in within the connect time-out, counted from the start
    // (the speed test's 15 s to answer; 60 s by default).
    m_headersDeadline = std::chrono::steady_clock::now() + m_session->connectTimeout;
    m_session->Register(this, [multi = m_multi] { curl_multi_wakeup(multi); });
    if (m_session->closed.load())
        return Fail("session closed");

    CURL* e = m_easy;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(CInternetSession::kMaxRedirects));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(m_session->connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kCurlBufferBytes);
#if LIBCURL_VERSION_NUM >= 0x075700
    // Without this, freeing a transfer whose name lookup is still running
    // waits for getaddrinfo() to give up (glibc: 5 s per try and server), so a
    // closed session would hold its thread that long. The lookup thread is
    // left to finish on its own instead.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
    if (!request.agent.isEmpty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, request.agent.constData());
    switch (request.access) {
    case ProxyAccess::Direct:
        // An empty proxy switches off the environment's proxy too.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        break;
    case ProxyAccess::Named:
        curl_easy_setopt(e, CURLOPT_PROXY, request.proxyName.constData());
        break;
    case ProxyAccess::Preconfigured:
        break;  // libcurl reads http_proxy and no_proxy itself
    }

    // Accept replaces libcurl's default; "Expect:" keeps a large POST from
    // waiting for a 100 Continue that an HTTP/1.0 server never sends.
    for (const char* line : {"Accept: */*", "Content-Type: application/x-www-form-urlencoded",
                             "Expect:"}) {
        curl_slist* grown = curl_slist_append(m_headers, line);
        if (!grown)
            return Fail("curl_slist_append");
        m_headers = grown;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headers);
    if (request.body) {
        m_body = *request.body;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        // POSTFIELDS must not be null, or libcurl would read the body from stdin.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_body.constData());
    }

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpTransfer::OnConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);

    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
        return Fail("curl_multi_add_handle");
    m_lastProgress = std::chrono::steady_clock::now();
    if (!Pump(Until::Headers))
        return false;

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    m_status = int(status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        m_contentLength = length;
    return true;
}

int HttpTransfer::OnConnected(void* self, char*, char*, int, int)
{
    auto* t = static_cast<HttpTransfer*>(self);
    t->m_connected = true;
    t->m_lastProgress = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

std::size_t HttpTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* t = static_cast<HttpTransfer*>(self);
    const std::size_t n = size * count;
    t->m_lastProgress = std::chrono::steady_clock::now();
    if (StartsWithNoCase(data, n, "HTTP/")) {
        // "HTTP/1.1 302 Found": a new header block begins.
        const char* space = static_cast<const char*>(std::memchr(data, ' ', n));
        t->m_blockStatus = 0;
        if (space && std::size_t(space - data) + 4 <= n) {
            int code = 0;
            for (int i = 1; i <= 3 && space[i] >= '0' && space[i] <= '9'; ++i)
                code = code * 10 + (space[i] - '0');
            t->m_blockStatus = code;
        }
        t->m_blockHasLocation = false;
    } else if (StartsWithNoCase(data, n, "Location:")) {
        t->m_blockHasLocation = true;
    } else if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) {
        // The end of a block. Interim (1xx) answers and redirects that
        // libcurl follows are not the response the caller waits for.
        const int code = t->m_blockStatus;
        const bool interim = code >= 100 && code < 200;
        const bool redirect = code >= 300 && code < 400 && t->m_blockHasLocation;
        if (!interim && !redirect)
            t->m_headersDone = true;
    }
    return n;
}

std::size_t HttpTransfer::OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* t = static_cast<HttpTransfer*>(self);
    const std::size_t n = size * count;
    if (t->Buffered() >= kHighWaterBytes) {
        t->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this chunk for later
    }
    if (t->m_head > 0 && t->m_head == t->m_buffer.size()) {
        t->m_buffer.clear();
        t->m_head = 0;
    }
    t->m_buffer.insert(t->m_buffer.end(), data, data + n);
    t->m_headersDone = true;  // body bytes come only after the final headers
    t->m_lastProgress = std::chrono::steady_clock::now();
    return n;
}

void HttpTransfer::Consume(std::size_t n)
{
    m_head += n;
    if (m_head == m_buffer.size()) {
        m_buffer.clear();
        m_head = 0;
    } else if (m_head >= kHighWaterBytes / 2) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
}

bool HttpTransfer::Pump(Until until)
{
    using namespace std::chrono;
    for (;;) {
        if (m_session->closed.load())
            return Fail("session closed");
        if (m_failed)
            return false;
        if (steady_clock::now() >= m_deadline)
            return Fail("the request's overall deadline passed");
        if (until == Until::Headers && !m_headersDone && steady_clock::now() >= m_headersDeadline)
            return Fail("the reply's headers were not complete within the connect time-out");
        if (m_paused && Buffered() < kHighWaterBytes) {
            // Hands over the kept chunk at once, through OnWrite.
            m_paused = false;
            if (curl_easy_pause(m_easy, CURLPAUSE_CONT) != CURLE_OK)
                return Fail("curl_easy_pause");
        }
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
            return Fail("curl_multi_perform");
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            m_done = true;
            if (message->data.result != CURLE_OK) {
                if (!m_error[0])
                    std::strncpy(m_error, curl_easy_strerror(message->data.result),
                                 sizeof m_error - 1);
                Fail("transfer");
                // Headers that arrived complete make the request sent; the
                // body's fault is the reader's, as it would be a moment later
                // on a slower line.
                return until == Until::Headers && m_headersDone;
            }
        }
        if (m_done) {
            if (until == Until::Headers && !m_headersDone)
                return Fail("the reply ended inside its headers");
            return true;
        }
        if (until == Until::Headers ? m_headersDone : Buffered() > 0)
            return true;

        // Never sleep past the deadline.
        const auto end = until == Until::Headers ? std::min(m_deadline, m_headersDeadline) : m_deadline;
        int waitMs = int(std::min<long long>(
            kMaxPollMs, duration_cast<milliseconds>(end - steady_clock::now()).count() + 1));
        if (m_connected && !m_paused) {
            const auto idle = duration_cast<milliseconds>(steady_clock::now() - m_lastProgress);
            if (idle >= m_session->idleTimeout)
                return Fail("no data within the idle time-out");
            waitMs = int(std::min<long long>(waitMs, (m_session->idleTimeout - idle).count()));
        }
        if (curl_multi_poll(m_multi, nullptr, 0, std::max(waitMs, 1), nullptr) != CURLM_OK)
            return Fail("curl_multi_poll");
    }
}

std::int64_t HttpTransfer::ReadSome(char* buffer, std::int64_t n)
{
    if (n <= 0)
        return n < 0 ? -1 : 0;
    for (;;) {
        if (m_session->closed.load()) {
            Fail("session closed");
            return -1;
        }
        if (m_failed)
            return -1;
        const std::size_t take = std::min<std::size_t>(Buffered(), std::size_t(n));
        if (take > 0) {
            std::memcpy(buffer, m_buffer.data() + m_head, take);
            Consume(take);
            return std::int64_t(take);
        }
        if (m_done && !m_paused)
            return 0;
        if (!Pump(Until::Data))
            return -1;
    }
}

}  // namespace vantrel::detail
