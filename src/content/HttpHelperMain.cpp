// vantrel-http: one HTTP request for the monitor and its tools, in a process
// of its own (see HttpHelperClient.h). Reads the request from standard input
// (a socket shared with standard output) until the other side stops sending,
// then answers with records on standard output (HttpHelperProtocol.h).
#include "content/HttpHelperProtocol.h"
#include "content/HttpTransfer.h"

#include <QLoggingCategory>

#include <curl/curl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::detail;

namespace {

bool WriteAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype n = bytes.size();
    while (n > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, std::size_t(n));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;  // the monitor closed its end: nothing more to do
        }
        data += written;
        n -= written;
    }
    return true;
}

// A record of body bytes, written from where they lie (no copy into a record).
bool WriteData(const char* data, std::size_t n)
{
    char head[5] = {char(helper::RecordType::Data), char(n & 0xFF), char((n >> 8) & 0xFF),
                    char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
    iovec parts[2] = {{head, sizeof head}, {const_cast<char*>(data), n}};
    int first = 0;
    while (first < 2) {
        const ssize_t written = ::writev(STDOUT_FILENO, parts + first, 2 - first);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;  // the monitor closed its end: nothing more to do
        }
        std::size_t done = std::size_t(written);
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

int Answer(helper::RecordType type, QByteArrayView payload = {})
{
    return WriteAll(helper::EncodeRecord(type, payload)) ? 0 : 1;
}

// A CURLU and the strings it hands out, freed with their owners.
struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
    QByteArray Part(CURLUPart part, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (!h || curl_url_get(h, part, &text, flags) != CURLUE_OK)
            return {};
        QByteArray value(text);
        curl_free(text);
        return value;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // The helper ends with the process that asked: a monitor killed in the
    // middle of a request (SIGKILL runs no destructor) must not leave it
    // talking to a server for as long as that server keeps the request alive.
    // PR_SET_PDEATHSIG covers a parent that ends from now on; one that ended
    // before it was set shows as another parent pid (init or a subreaper).
    // The client passes its pid as the only argument; without it, the parent
    // found now is taken.
    const pid_t parent = argc > 1 ? pid_t(std::atol(argv[1])) : ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return 1;

    // A write to a monitor that has gone fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    QByteArray input;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::perror("vantrel-http: read");
            return 2;
        }
        if (got == 0)
            break;
        if (input.size() + got > helper::kMaxRequestBytes) {
            std::fprintf(stderr, "vantrel-http: request larger than %lld bytes\n",
                         static_cast<long long>(helper::kMaxRequestBytes));
            return Answer(helper::RecordType::Refused, "request too large") + 2;
        }
        input.append(chunk, got);
    }
    QString error;
    const std::optional<helper::Request> request = helper::DecodeRequest(input, &error);
    if (!request) {
        std::fprintf(stderr, "vantrel-http: %s\n", qPrintable(error));
        return Answer(helper::RecordType::Refused, error.toUtf8()) + 2;
    }

    // The caller's logging rules for this category, which it may have set in
    // its own code where no environment variable carries them here.
    if (!request->logFailures)
        QLoggingCategory::setFilterRules(QStringLiteral("vantrel.content.http.debug=false"));

    // Split and canonicalise the URL; anything but http stops here, before a
    // single handle or socket is opened.
    EnsureCurlInitialised();
    UrlHandle parsed;
    if (!parsed.h || curl_url_set(parsed.h, CURLUPART_URL, request->url.constData(), 0) != CURLUE_OK)
        return Answer(helper::RecordType::Refused, "not a URL");
    if (parsed.Part(CURLUPART_SCHEME) != "http")
        return Answer(helper::RecordType::Refused, "not an http URL");
    helper::Headers headers;
    headers.host = parsed.Part(CURLUPART_HOST);
    headers.port = parsed.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt();
    const QByteArray canonical = parsed.Part(CURLUPART_URL);
    if (headers.host.isEmpty() || canonical.isEmpty())
        return Answer(helper::RecordType::Refused, "a URL without a host");

    auto session = std::make_shared<SessionState>();
    session->connectTimeout = std::chrono::milliseconds(request->connectMs);
    session->idleTimeout = std::chrono::milliseconds(request->idleMs);
    session->requestDeadline = std::chrono::milliseconds(request->deadlineMs);
    HttpTransfer transfer(session);
    HttpTransfer::Request r;
    r.url = canonical;
    r.body = request->body;
    r.agent = request->agent;
    r.access = request->access;
    r.proxyName = request->proxyName;
    if (!transfer.Start(r))
        return Answer(helper::RecordType::Refused, transfer.Error());
    headers.status = transfer.StatusCode();
    headers.contentLength = transfer.ContentLength();
    if (!WriteAll(helper::EncodeRecord(helper::RecordType::Headers, helper::EncodeHeaders(headers))))
        return 1;

    // The body, as fast as the monitor takes it: a full socket blocks the
    // write, and the transfer pauses while its own buffer is full.
    static char body[helper::kMaxRecordBytes];
    for (;;) {
        const std::int64_t got = transfer.ReadSome(body, sizeof body);
        if (got < 0)
            return Answer(helper::RecordType::Failed, transfer.Error());
        if (got == 0)
            return Answer(helper::RecordType::End);
        if (!WriteData(body, std::size_t(got)))
            return 1;
    }
}
