/*
 * Runs one HTTP request through the vantrel-http helper process and turns its answer into headers
 * and a pull-style body. Start encodes the request, registers an eventfd wake-up with the session,
 * spawns the helper on one end of a socket pair, sends the request, half-closes the socket and
 * pumps records until the headers arrive. Pump is the only place that waits: it takes whole
 * records from m_reader and otherwise polls the socket and the eventfd. Read and ReadLine serve
 * bytes from m_buffer starting at m_head, and call Pump only when that buffer is empty. Each of
 * them checks the session's closed flag and m_failed first, so once a request has failed, later
 * reads fail too.
 */
#include "content/HttpHelperClient.h"

#include "core/ProcessEnvironment.h"

#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::detail {

namespace {

Q_LOGGING_CATEGORY(lcHttpHelper, "vantrel.content.http")

QString ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink does not add a terminating NUL, so only the n bytes it reports are used; one byte
    // of room is held back.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const QString exe = QString::fromLocal8Bit(path, n);
    // Everything before the last '/', e.g. "/usr/bin/vantrel" gives "/usr/bin".
    return exe.left(exe.lastIndexOf(QLatin1Char('/')));
}

bool SendAll(int fd, const char* data, qsizetype n)
{
    while (n > 0) {
        // MSG_NOSIGNAL: a helper that died must not take this process with
        // it through SIGPIPE.
        const ssize_t sent = ::send(fd, data, std::size_t(n), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        n -= sent;
    }
    return true;
}

}  // namespace

QString HttpHelperPath()
{
    const QString folder = ExecutableFolder();
    const QString installed = folder + QStringLiteral("/../libexec/vantrel/vantrel-http");
    // With folder "/usr/bin" this tries "/usr/bin/../libexec/vantrel/vantrel-http" and otherwise
    // falls back to "/usr/bin/vantrel-http".
    if (::access(installed.toLocal8Bit().constData(), X_OK) == 0)
        return installed;
    return folder + QStringLiteral("/vantrel-http");
}

bool HttpFailuresLogged()
{
    // The helper cannot see this process's logging rules, so this answer travels in the request as
    // its logFailures field.
    return lcHttpHelper().isDebugEnabled();
}

HttpHelperClient::HttpHelperClient(std::shared_ptr<SessionState> session)
    : m_session(std::move(session))
{
}

HttpHelperClient::~HttpHelperClient()
{
    // Register is called only once the eventfd exists, so only then is there a registration to
    // undo; it is undone first so that the session no longer writes to m_wake once it is closed
    // below.
    if (m_wake >= 0)
        m_session->Unregister(this);
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_pid > 0) {
        // The helper may be in the middle of the body: it is ended, not
        // waited for (it holds nothing that needs a clean end).
        ::kill(m_pid, SIGKILL);
        // Reaps the killed helper so that it does not linger as a zombie, retrying when a signal
        // interrupts the wait.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

bool HttpHelperClient::Fail(const QString& why, Logged logged)
{
    // Only the first failure is logged, and only when the helper has not already logged it;
    // returning false lets callers write "return Fail(...)".
    if (!m_failed && logged == Logged::No)
        qCDebug(lcHttpHelper, "request failed: %s", qPrintable(why));
    m_failed = true;
    return false;
}

bool HttpHelperClient::Start(const helper::Request& request)
{
    const QByteArray encoded = helper::EncodeRequest(request);
    // Encoding comes first, so an oversized request fails before any descriptor or process exists.
    if (encoded.isEmpty())
        return Fail(QStringLiteral("the request is larger than %1 bytes").arg(helper::kMaxRequestBytes));
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return Fail(QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The callback captures the descriptor by value and only writes a count of 1, which wakes a
    // poll in Pump.
    m_session->Register(this, [fd = m_wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    });
    // Checked after registering: a close that happens before Register is seen here, and one that
    // happens after it wakes the poll.
    if (m_session->closed.load())
        return Fail(QStringLiteral("session closed"));

    int pair[2];
    // CLOEXEC keeps both ends out of any other process this one spawns; the dup2 actions below
    // give the helper its own copies without that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return Fail(QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_socket = pair[0];

    const QByteArray path = HttpHelperPath().toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The helper reads the request from 0 and answers on 1, both the same
    // socket; nothing else of this process's descriptors goes with it.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    // Closes every descriptor from 3 upwards in the child, so the helper holds nothing but the
    // socket on 0 and 1 and the inherited 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The monitor blocks the termination signals in its threads (they are
    // read from a descriptor); the helper starts with none blocked and the
    // default actions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Our pid, for the helper to see whether we ended before it could ask to
    // end with us. The kernel sends the signal it asks for when the thread
    // that spawned it ends: a request is sent, read and ended in one thread.
    QByteArray parent = QByteArray::number(qint64(::getpid()));
    char* argv[] = {const_cast<char*>("vantrel-http"), parent.data(), nullptr};
    int spawned;
    {
        // environ is handed to the child while holding the mutex that ProcessEnvironmentMutex
        // returns.
        const std::lock_guard<std::mutex> lock(ProcessEnvironmentMutex());
        spawned = ::posix_spawn(&m_pid, path.constData(), &actions, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0) {
        // Keeps the destructor from killing or waiting for a process that never started.
        m_pid = -1;
        qCWarning(lcHttpHelper, "cannot start the HTTP helper %s: %s", path.constData(),
                  std::strerror(spawned));
        return Fail(QStringLiteral("posix_spawn"));
    }

    // SHUT_WR gives the helper end-of-file on standard input, which is how it knows the whole
    // request has arrived.
    if (!SendAll(m_socket, encoded.constData(), encoded.size()) || ::shutdown(m_socket, SHUT_WR) != 0)
        return Fail(QStringLiteral("sending the request to the helper: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Each Pump takes in at most one record; 'D' and 'E' cannot come before 'H', so this loop
    // stops at the headers or at a failure.
    while (!m_headersDone) {
        if (!Pump())
            return false;
    }
    return true;
}

bool HttpHelperClient::Pump()
{
    for (;;) {
        if (m_session->closed.load())
            return Fail(QStringLiteral("session closed"));
        if (m_failed)
            return false;
        helper::RecordType type;
        QByteArray payload;
        switch (m_reader.Take(type, payload)) {
        // Malformed means the stream cannot be resynchronised, so the request fails outright.
        case helper::RecordReader::Next::Malformed:
            return Fail(QStringLiteral("the helper's answer is malformed"));
        case helper::RecordReader::Next::Record:
            switch (type) {
            case helper::RecordType::Refused:
                return Fail(QString::fromUtf8(payload), Logged::ByHelper);
            case helper::RecordType::Headers:
                if (m_headersDone)
                    return Fail(QStringLiteral("the helper sent the headers twice"));
                if (const auto h = helper::DecodeHeaders(payload)) {
                    m_headers = *h;
                    m_headersDone = true;
                    return true;
                }
                return Fail(QStringLiteral("the helper's headers are malformed"));
            case helper::RecordType::Data:
                if (!m_headersDone || m_ended)
                    return Fail(QStringLiteral("body bytes out of place"));
                // When every byte so far has been read, the buffer is reset before appending so
                // that it does not grow.
                if (m_head > 0 && m_head == m_buffer.size()) {
                    m_buffer.clear();
                    m_head = 0;
                }
                m_buffer.append(payload);
                return true;
            case helper::RecordType::End:
                if (!m_headersDone)
                    return Fail(QStringLiteral("the body ended before the headers"));
                m_ended = true;
                return true;
            case helper::RecordType::Failed:
                return Fail(QString::fromUtf8(payload), Logged::ByHelper);
            }
            return Fail(QStringLiteral("unknown record"));
        case helper::RecordReader::Next::NeedMore:
            break;
        }
        // After 'E' no further record is expected, so having to wait for more bytes once the body
        // has ended counts as a failure.
        if (m_ended)
            return Fail(QStringLiteral("bytes after the end of the body"));

        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // No time-out of our own: the helper applies the session's connect,
        // idle and overall time-outs and ends with 'F' or 'R'.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Fail(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        // The eventfd is never drained, so once it fires each later poll returns at once and the
        // closed check at the top of the loop ends the wait.
        if (fds[1].revents)
            continue;  // the session's switch, checked at the top
        // A whole record of body bytes at a time where the socket has it.
        char chunk[helper::kMaxRecordBytes + 5];
        const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Fail(QStringLiteral("recv: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (got == 0)
            return Fail(QStringLiteral("the helper ended without an answer"));
        m_reader.Append(chunk, got);
    }
}

void HttpHelperClient::Consume(qsizetype n)
{
    // Callers pass at most Buffered(), so m_head never passes the end of m_buffer.
    m_head += n;
    if (m_head == m_buffer.size()) {
        m_buffer.clear();
        m_head = 0;
    } else if (m_head >= 64 * 1024) {
        m_buffer.remove(0, m_head);
        m_head = 0;
    }
}

std::int64_t HttpHelperClient::Read(char* buffer, std::int64_t n)
{
    // With n of 0 the loop never runs and 0 comes back without waiting.
    if (n < 0)
        return -1;
    std::int64_t got = 0;
    while (got < n) {
        // Checked on every pass, so a closed session fails a read even while bytes are still
        // buffered.
        if (m_session->closed.load()) {
            Fail(QStringLiteral("session closed"));
            return -1;
        }
        if (m_failed)
            return -1;
        const qsizetype take = std::min<std::int64_t>(Buffered(), n - got);
        if (take > 0) {
            std::memcpy(buffer + got, m_buffer.constData() + m_head, std::size_t(take));
            Consume(take);
            got += take;
            continue;
        }
        // Only here can fewer than n bytes come back: the body ended with its buffer empty.
        if (m_ended)
            break;
        if (!Pump())
            return -1;
    }
    return got;
}

HttpHelperClient::LineResult HttpHelperClient::ReadLine(QByteArray& line, std::int64_t maxBytes)
{
    line.clear();
    for (;;) {
        if (m_session->closed.load()) {
            Fail(QStringLiteral("session closed"));
            return LineResult::Failed;
        }
        if (m_failed)
            return LineResult::Failed;
        const char* begin = m_buffer.constData() + m_head;
        // room limits the search so that a line is never longer than maxBytes; e.g. with maxBytes
        // 4 and "abcdef\n" buffered, "abcd" is returned and the next call gives "ef".
        const qsizetype room = qsizetype(maxBytes - line.size());
        const qsizetype scan = std::min(Buffered(), room);
        const char* newline =
            scan ? static_cast<const char*>(std::memchr(begin, '\n', std::size_t(scan))) : nullptr;
        if (newline) {
            line.append(begin, newline - begin);
            Consume(qsizetype(newline - begin) + 1);
            // A '\r' is dropped only when it sits right before the '\n', so "a\r\n" gives "a".
            if (line.endsWith('\r'))
                line.chop(1);
            return LineResult::Line;
        }
        line.append(begin, scan);
        Consume(scan);
        if (line.size() >= maxBytes)
            return LineResult::Line;
        // A last line without a newline still comes back as Line; End only when nothing is left,
        // so an empty line ("\n") is not mistaken for the end.
        if (m_ended && Buffered() == 0)
            return line.isEmpty() ? LineResult::End : LineResult::Line;
        // Pump is called only with nothing buffered; while bytes remain, the loop scans them
        // first.
        if (Buffered() == 0 && !Pump())
            return LineResult::Failed;
    }
}

}  // namespace vantrel::detail
