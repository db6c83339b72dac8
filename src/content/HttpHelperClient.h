#pragma once
// One HTTP request carried out by the helper program vantrel-http in a
// process of its own: libcurl and the TLS, Kerberos and LDAP libraries it
// links are then mapped and initialised only for the length of a request,
// never in the long-running monitor (they cost it about 8 MB resident).
// The helper reads the body as this side reads it, through a socket whose
// buffer bounds what is in flight. Not for use outside src/content.
#include "content/HttpHelperProtocol.h"
#include "content/SessionState.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <memory>

namespace vantrel::detail {

// The helper program: <folder of this executable>/../libexec/vantrel/vantrel-http
// when installed, beside this executable otherwise (the build tree, and
// vantrelctl's helpers in libexec/vantrel).
QString HttpHelperPath();

// Whether this process logs HTTP failures (its rules for vantrel.content.http).
bool HttpFailuresLogged();

class HttpHelperClient {
public:
    explicit HttpHelperClient(std::shared_ptr<SessionState> session);
    // Ends the helper if it still runs and reaps it.
    ~HttpHelperClient();

    HttpHelperClient(const HttpHelperClient&) = delete;
    HttpHelperClient& operator=(const HttpHelperClient&) = delete;

    // Starts the helper with the request and waits for the final response's
    // headers. False when the helper refused the URL, could not be started,
    // or the request failed before the headers.
    bool Start(const helper::Request& request);

    int StatusCode() const { return m_headers.status; }
    std::int64_t ContentLength() const { return m_headers.contentLength; }
    const QByteArray& Host() const { return m_headers.host; }
    int Port() const { return m_headers.port; }

    // See CHttpFile::Read and ReadString.
    std::int64_t Read(char* buffer, std::int64_t n);
    enum class LineResult { Line, End, Failed };
    LineResult ReadLine(QByteArray& line, std::int64_t maxBytes);

private:
    // Waits for the next record and takes it in; false on failure.
    bool Pump();
    // The helper logs the failures it reports itself.
    enum class Logged { No, ByHelper };
    bool Fail(const QString& why, Logged logged = Logged::No);
    qsizetype Buffered() const { return m_buffer.size() - m_head; }
    void Consume(qsizetype n);

    std::shared_ptr<SessionState> m_session;
    pid_t m_pid = -1;
    int m_socket = -1;                 // our end of the socket pair
    int m_wake = -1;                   // eventfd: the session was closed
    helper::RecordReader m_reader;
    helper::Headers m_headers;
    QByteArray m_buffer;               // body bytes received, not yet read
    qsizetype m_head = 0;              // first unread byte in m_buffer
    bool m_headersDone = false;
    bool m_ended = false;              // the body ended ('E')
    bool m_failed = false;
};

}  // namespace vantrel::detail
