/*
 * Runs one speed-test download on a detached worker thread, with a detached watchdog thread beside
 * it, and lets the owner follow it from its own thread. All three share one Shared object through
 * shared_ptr copies, so the object outlives whichever of them lets go first. Start() must set done
 * to false before either thread runs. The worker moves the state from Connecting to Downloading,
 * and End() or Expire() moves it on to Failed or Stopped, always under the mutex and with a
 * broadcast on doneChanged. The owner reads Bytes(), State() and WaitFinished(), and closes
 * SessionHandle() to stop the test.
 */
#include "tools/speedtest/CTransferThread.h"

#include "content/SendHttpRequest.h"
#include "core/SettingsStore.h"
#include "tools/speedtest/SpeedTestLog.h"

#include <QUrl>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

std::uint32_t TickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const auto tick = static_cast<std::uint32_t>(ms);
    // A tick that wraps to exactly 0 is reported as 1, which puts that one reading off by a
    // millisecond.
    return tick == 0 ? 1 : tick;
}

// The state shared by the owner, the worker and the watchdog; each thread holds its own shared_ptr
// to it.
struct CTransferThread::Shared {
    explicit Shared(std::unique_ptr<CInternetSession> s) : session(std::move(s)) {}

    std::unique_ptr<CInternetSession> session;  // used by the worker only
    CInternetSession::Handle handle;
    std::atomic<std::uint64_t> bytes{0};

    mutable std::mutex mutex;
    mutable std::condition_variable doneChanged;  // done or state changed
    // While done is true, Expire() does nothing and IsFinished() is true, so an object that was
    // never started reads as finished.
    bool done = true;  // until the thread runs
    TransferState state = TransferState::Connecting;
    QString reason;

    // Moves on from Connecting or Downloading; a download that has ended
    // keeps its first ending. Closing the session by its owner is a stop,
    // anything else a failure.
    void End(const QString& why)
    {
        const std::lock_guard lock(mutex);
        // The first ending wins, so a read that fails after the watchdog has expired the download
        // keeps the watchdog's reason.
        if (state == TransferState::Failed || state == TransferState::Stopped)
            return;
        // A handle closed by its owner ends the download as Stopped and leaves reason empty; any
        // other ending is Failed with why.
        if (handle.IsClosed()) {
            state = TransferState::Stopped;
        } else {
            state = TransferState::Failed;
            reason = why;
        }
        doneChanged.notify_all();
    }
    // The watchdog: fails the download and closes the session.
    void Expire(const QString& why)
    {
        {
            const std::lock_guard lock(mutex);
            if (done || state == TransferState::Failed || state == TransferState::Stopped)
                return;
            // Failed is set before the handle is closed below, so the worker's failing read calls
            // End(), finds Failed and returns, instead of taking the closed handle for an owner's
            // stop.
            state = TransferState::Failed;
            reason = why;
            doneChanged.notify_all();
        }
        handle.Close();
    }
};

QString CTransferThread::ProxyWithPort(const QString& address, int port)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    // [scheme://][user[:password]@]host[:port][/...]
    const qsizetype schemeEnd = trimmed.indexOf(QLatin1String("://"));
    const qsizetype hostStart0 = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype authorityEnd = trimmed.indexOf(QLatin1Char('/'), hostStart0);
    if (authorityEnd < 0)
        authorityEnd = trimmed.size();
    // An '@' counts only when it lies in the authority, after the scheme and before the first '/'.
    const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    const qsizetype hostStart = at >= hostStart0 ? at + 1 : hostStart0;
    const QString hostPort = trimmed.mid(hostStart, authorityEnd - hostStart);
    bool hasPort;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        // A bracketed host such as "[::1]" has a port only if a ':' follows the ']': with port
        // 8080 it becomes "[::1]:8080".
        hasPort = close >= 0 && hostPort.indexOf(QLatin1Char(':'), close) >= 0;
    } else {
        hasPort = hostPort.contains(QLatin1Char(':'));
    }
    if (hasPort || hostPort.isEmpty())
        return trimmed;
    return trimmed.left(authorityEnd) + QLatin1Char(':') + QString::number(port) +
           trimmed.mid(authorityEnd);
}

CTransferThread::CTransferThread()
{
    SettingsStore& store = SettingsStore::Instance();
    std::unique_ptr<CInternetSession> session;
    if (store.Get(settings::CurrTransRate) != 0) {
        const QString proxy =
            ProxyWithPort(store.Get(settings::ProxyAddress), store.Get(settings::ProxyPort));
        session = std::make_unique<CInternetSession>(QString::fromLatin1(kAgent), ProxyAccess::Named,
                                                     proxy);
    } else {
        session = std::make_unique<CInternetSession>(QString::fromLatin1(kAgent),
                                                     ProxyAccess::Preconfigured);
    }
    m_shared = std::make_shared<Shared>(std::move(session));
    // A copy of the handle is kept so that the owner can close the session while the worker uses
    // it.
    m_shared->handle = m_shared->session->GetHandle();
}

CTransferThread::~CTransferThread()
{
    // A running worker owns the session through Shared, so it is left to end on its own.
    if (!m_running)
        m_shared->handle.Close();
}

bool CTransferThread::Start()
{
    if (m_running)
        return false;
    {
        const std::lock_guard lock(m_shared->mutex);
        // done is cleared before the watchdog starts, so its waits do not end at once.
        m_shared->done = false;
    }
    // The connection itself is bounded by the same limit as the answer.
    m_shared->session->SetTimeouts(m_connectLimit, CInternetSession::kIdleTimeout);
    try {
        // The watchdog first: if the worker cannot be made, it sees "done".
        std::thread(&CTransferThread::Watch, m_shared, m_connectLimit).detach();
        // If this thread cannot be made, the catch below sets done to true, and the watchdog that
        // is already running wakes and returns.
        std::thread(&CTransferThread::Run, m_shared, m_url, m_started, m_finished).detach();
    } catch (const std::system_error& e) {
        qCWarning(lcSpeedTest, "cannot start the download thread: %s", e.what());
        const std::lock_guard lock(m_shared->mutex);
        m_shared->done = true;
        return false;
    }
    m_running = true;
    return true;
}

void CTransferThread::Watch(std::shared_ptr<Shared> shared, std::chrono::milliseconds connectLimit)
{
    const auto begin = std::chrono::steady_clock::now();
    std::unique_lock lock(shared->mutex);
    // The wait returns false only at the deadline, with no answer yet and the worker still
    // running. A limit of 15,000 ms gives "15 seconds".
    if (!shared->doneChanged.wait_until(lock, begin + connectLimit, [&] {
            return shared->done || shared->state != TransferState::Connecting;
        })) {
        lock.unlock();
        shared->Expire(QStringLiteral("the server did not answer within %1 seconds")
                           .arg(connectLimit.count() / 1000.0));
        return;
    }
    // The owner ends the test eleven seconds after the first byte; whatever
    // happens to it, the session is closed soon after.
    if (!shared->doneChanged.wait_until(lock, begin + connectLimit + kTestLength + kDeadlineGrace,
                                        [&] { return shared->done; })) {
        lock.unlock();
        shared->Expire(QStringLiteral("the test ran past its deadline"));
    }
}

namespace {

// An answer worth measuring: 2xx. Another status is only an error page.
QString StatusProblem(const CHttpFile& file)
{
    const int status = file.StatusCode();
    if (status >= 200 && status <= 299)
        return {};
    return QStringLiteral("the server answered with HTTP status %1").arg(status);
}

const QString& NoAnswer()
{
    static const QString text = QStringLiteral("could not connect to the server, or it did not answer");
    return text;
}

}  // namespace

void CTransferThread::Run(std::shared_ptr<Shared> shared, QString url,
                          std::function<void()> started, std::function<void()> finished)
{
    CInternetSession& session = *shared->session;
    shared->bytes.store(0);
    std::unique_ptr<CHttpFile> file;
    std::unique_ptr<CHttpConnection> connection;
    const QUrl parsed(url);
    // The scheme is compared without regard to case, and any scheme but http, https included,
    // fails before a request is sent.
    if (parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || parsed.host().isEmpty()) {
        shared->End(QStringLiteral("the test file's address \"%1\" is not an http URL").arg(url));
    } else if (!SendHttpRequest(url, std::nullopt, session, &file, &connection)) {
        qCDebug(lcSpeedTest, "the request for %s failed", qPrintable(url));
        shared->End(NoAnswer());
    } else if (const QString problem = StatusProblem(*file); !problem.isEmpty()) {
        shared->End(problem);
    } else {
        {
            const std::lock_guard lock(shared->mutex);
            // The state is left alone if the watchdog has already failed the download. The
            // broadcast ends the watchdog's first wait.
            if (shared->state == TransferState::Connecting)
                shared->state = TransferState::Downloading;
            shared->doneChanged.notify_all();
        }
        // One buffer for the whole test; a byte more than a read, as the
        // reads of text elsewhere keep room for a terminator.
        std::vector<char> buffer(std::size_t(kReadBytes) + 1);
        // The callback runs after the state is Downloading, so the time it takes counts only
        // against the watchdog's second deadline.
        if (started)
            started();
        for (;;) {
            const std::int64_t n = file->Read(buffer.data(), kReadBytes);
            if (n < 0) {
                // The session was closed (a stop), or the line broke.
                shared->End(QStringLiteral("the connection broke after %1 bytes")
                                .arg(shared->bytes.load()));
                break;
            }
            shared->bytes.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
            // A 2,500-byte file gives reads of 1,024, 1,024 and 452 bytes, and the third read
            // starts a new request. A file of exactly 2,048 bytes ends with a read of 0 bytes,
            // which does the same.
            if (n < kReadBytes) {
                // The end of the file: the same file again, on a new request
                // of the same session (an HTTP response cannot be rewound).
                file.reset();
                connection.reset();
                if (!SendHttpRequest(url, std::nullopt, session, &file, &connection)) {
                    shared->End(NoAnswer());
                    break;
                }
                if (const QString problem = StatusProblem(*file); !problem.isEmpty()) {
                    shared->End(problem);
                    break;
                }
            }
        }
    }
    file.reset();
    connection.reset();
    {
        const std::lock_guard lock(shared->mutex);
        // A download still in progress at this point is marked Stopped. Setting done and
        // broadcasting ends WaitFinished() and the watchdog's second wait.
        if (shared->state == TransferState::Connecting || shared->state == TransferState::Downloading)
            shared->state = TransferState::Stopped;
        shared->done = true;
        shared->doneChanged.notify_all();
    }
    // The callback runs after done is set, so IsFinished() is already true inside it.
    if (finished)
        finished();
}

TransferState CTransferThread::State() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->state;
}

QString CTransferThread::FailureReason() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->reason;
}

std::uint64_t CTransferThread::Bytes() const
{
    // The count is atomic and is read without the mutex.
    return m_shared->bytes.load();
}

bool CTransferThread::IsFinished() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->done;
}

bool CTransferThread::WaitFinished(int ms) const
{
    std::unique_lock lock(m_shared->mutex);
    // A wait of 0 ms returns the current value of done without waiting.
    return m_shared->doneChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                          [&] { return m_shared->done; });
}

CInternetSession::Handle CTransferThread::SessionHandle() const
{
    return m_shared->handle;
}

QString CTransferThread::ProxyName() const
{
    return m_shared->session->ProxyName();
}

}  // namespace vantrel
