#include "content/DatFileThread.h"

#include "content/BannerLimits.h"
#include "content/ContentProtocol.h"
#include "content/IContentTarget.h"
#include "content/InternetSession.h"
#include "content/SendHttpRequest.h"
#include "core/ServerAddress.h"
#include "core/SettingsStore.h"
#include "core/Strings.h"
#include "monitor/CAutodialGuard.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

namespace vantrel {

// Shared by the owner (main thread) and the worker: the stop flag and the
// session of the request in progress, which a stop closes.
struct ContentControl {
    std::atomic<bool> stopping{false};
    // The thread waits inside a blocking call to the target's thread (a
    // start-up message's dialog is open): it does nothing more there until
    // that thread returns from the call.
    std::atomic<bool> inTargetCall{false};
    std::mutex lock;
    CInternetSession::Handle current;  // guarded by lock
    std::chrono::milliseconds connectTimeout = CInternetSession::kConnectTimeout;
    std::chrono::milliseconds idleTimeout = CInternetSession::kIdleTimeout;
    std::chrono::milliseconds requestDeadline = DatFileThread::kRequestDeadline;
};

namespace {

Q_LOGGING_CATEGORY(lcContent, "vantrel.content")

// One request's session, registered so that a stop can close it from the
// main thread. Every content request goes direct, never through a proxy.
class ContentSession {
public:
    ContentSession(const QString& agent, ContentControl& control)
        : m_session(agent, ProxyAccess::Direct), m_control(control)
    {
        m_session.SetTimeouts(control.connectTimeout, control.idleTimeout);
        m_session.SetRequestDeadline(control.requestDeadline);
        const std::lock_guard lock(m_control.lock);
        m_control.current = m_session.GetHandle();
        // A stop that came before the registration still counts.
        if (m_control.stopping.load())
            m_session.Close();
    }
    ~ContentSession()
    {
        const std::lock_guard lock(m_control.lock);
        m_control.current = {};
    }
    ContentSession(const ContentSession&) = delete;
    ContentSession& operator=(const ContentSession&) = delete;

    CInternetSession& operator*() { return m_session; }

private:
    CInternetSession m_session;
    ContentControl& m_control;
};

enum class BodyOutcome { Complete, Failed, TooLarge };

struct Body {
    QByteArray bytes;
    BodyOutcome outcome = BodyOutcome::Failed;
};

// Reads the response in blocks of kReadBlock until a read returns fewer;
// more than `max` bytes in all is refused without keeping them.
Body ReadBody(CHttpFile& file, qint64 max)
{
    Body body;
    if (file.ContentLength() > max) {
        body.outcome = BodyOutcome::TooLarge;
        return body;
    }
    char block[DatFileThread::kReadBlock];
    for (;;) {
        const std::int64_t n = file.Read(block, DatFileThread::kReadBlock);
        if (n < 0) {
            body.outcome = BodyOutcome::Failed;
            return body;
        }
        if (body.bytes.size() + n > max) {
            body.bytes.clear();
            body.outcome = BodyOutcome::TooLarge;
            return body;
        }
        body.bytes.append(block, static_cast<qsizetype>(n));
        if (n < DatFileThread::kReadBlock) {
            body.outcome = BodyOutcome::Complete;
            return body;
        }
    }
}

// A text reply, line by line (the reader drops each line's "\r\n"). A reply
// that breaks off keeps the lines read before the error, as they would have
// been acted on; a half line does not count. More than kMaxReplyBytes is
// refused whole.
std::optional<QByteArray> TextReply(CHttpFile& file)
{
    const auto tooLarge = [] {
        qCWarning(lcContent, "content reply larger than %lld bytes: dropped",
                  static_cast<long long>(content::kMaxReplyBytes));
        return std::nullopt;
    };
    if (file.ContentLength() > content::kMaxReplyBytes)
        return tooLarge();
    QByteArray body;
    QByteArray line;
    while (file.ReadString(line)) {
        if (body.size() + line.size() + 1 > content::kMaxReplyBytes)
            return tooLarge();
        body += line;
        body += '\n';
    }
    return body;
}

// The head of a small local file, opened without blocking (a FIFO in its place
// must not hang the thread) and only when it is a regular file.
std::optional<QByteArray> ReadFileHead(const QString& path, qint64 max)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QByteArray bytes(static_cast<qsizetype>(max), '\0');
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        out = bytes;
    } else {
        qCWarning(lcContent, "%s is not a regular file: not read", qPrintable(path));
    }
    ::close(fd);
    return out;
}

// Links are opened by the desktop on the GUI thread.
void OpenUrlOnGuiThread(const QString& url)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        Shell().OpenUrl(url);
        return;
    }
    QMetaObject::invokeMethod(app, [url] { Shell().OpenUrl(url); }, Qt::BlockingQueuedConnection);
}

int SaturatingIncrement(int value)
{
    return value == INT_MAX ? value : value + 1;
}

}  // namespace

// Lives in the target's thread and outlives the target: the worker's blocking
// calls go to it, and it forwards them only while the target exists and no
// stop was asked for. The check runs on the target's own thread.
class ContentRelay : public QObject {
public:
    ContentRelay(IContentTarget* target, std::shared_ptr<ContentControl> control)
        : m_target(target), m_object(target->TargetObject()), m_control(std::move(control))
    {
    }

    template <typename F>
    void Deliver(F&& call)
    {
        const auto run = [this, &call] {
            if (m_object && !m_control->stopping.load())
                call(*m_target);
        };
        if (m_control->stopping.load())
            return;
        if (QThread::currentThread() == thread()) {
            run();
            return;
        }
        m_control->inTargetCall.store(true);
        QMetaObject::invokeMethod(this, run, Qt::BlockingQueuedConnection);
        m_control->inTargetCall.store(false);
    }

private:
    IContentTarget* m_target;
    QPointer<QObject> m_object;
    std::shared_ptr<ContentControl> m_control;
};

class DatFileWorker : public QObject {
public:
    explicit DatFileWorker(std::shared_ptr<ContentControl> control)
        : m_control(std::move(control)), m_customer(CustomerNumber())
    {
    }

    int oem = 1;
    ContentRelay* relay = nullptr;
    std::function<bool()> isOnline;
    QString trackingFile = DatFileThread::DefaultTrackingFile();

    // The thread's start: version check, init request, the banner timer, a
    // first banner at once.
    void Begin()
    {
        if (Stopping())
            return;
        VersionCheck();
        if (Stopping())
            return;
        InitRequest();
        if (Stopping())
            return;
        // The view time is read only here: a change needs a new start.
        m_timer = new QTimer(this);
        m_timer->setInterval(std::chrono::milliseconds(std::chrono::seconds(m_viewTime)));
        connect(m_timer, &QTimer::timeout, this, &DatFileWorker::FetchBanner);
        m_timer->start();
        FetchBanner();
    }

    void End()
    {
        if (m_timer)
            m_timer->stop();
    }

private:
    bool Stopping() const { return m_control->stopping.load(); }
    bool Online() const { return isOnline ? isOnline() : CAutodialGuard().IsOnline(); }

    void VersionCheck()
    {
        ContentSession session(QStringLiteral("Vantrel VerFile"), *m_control);
        if (!Online())
            return;
        std::unique_ptr<CHttpFile> file;
        if (!SendHttpRequest(strings::Load(strings::IDS_VERSION_URL), std::nullopt, *session,
                             &file))
            return;
        if (file->StatusCode() != 200)
            return;
        const std::optional<QByteArray> body = TextReply(*file);
        file.reset();
        if (!body)
            return;
        const std::optional<content::VersionFile> version = content::ParseVersionFile(*body);
        if (!version || !content::IsOtherVersion(version->newest) || Stopping())
            return;
        // The thread waits for the answer.
        const PromptResult answer = Prompt().Show(content::NewVersionQuestion(version->newest),
                                                  strings::AppTitle(), PromptButtons::YesNo,
                                                  PromptIcon::Question);
        // The link comes from the network: the shell opens http and https only.
        if (answer == PromptResult::Yes && IsWebUrl(version->link) && !Stopping())
            OpenUrlOnGuiThread(version->link);
    }

    void InitRequest()
    {
        ContentSession session(QStringLiteral("BannerAdThread"), *m_control);
        if (oem == 0)
            oem = 1;
        if (!Online())
            return;
        SettingsStore& store = SettingsStore::Instance();
        const int startCount = store.Get(settings::StartCount);
        std::optional<QByteArray> tracking;
        if (startCount == 1) {
            if (const auto head = ReadFileHead(trackingFile, DatFileThread::kMaxTrackingFileBytes))
                tracking = content::TrackingLine(*head);
        }
        const QByteArray body = content::InitRequestBody(oem, startCount, tracking);
        // Counted before sending, whatever the request's outcome.
        store.Set(settings::StartCount, SaturatingIncrement(startCount));

        std::unique_ptr<CHttpFile> file;
        if (!SendHttpRequest(strings::Load(strings::IDS_INIT_URL), body, *session, &file))
            return;
        if (file->StatusCode() != 200)
            return;
        const std::optional<QByteArray> reply = TextReply(*file);
        file.reset();
        if (!reply)
            return;
        // At most one start-up message per start: the first not yet seen.
        // The others wait for later starts, so a reply listing hundreds of
        // messages cannot open dialog after dialog.
        bool messageGiven = false;
        int messagesLeft = 0;
        for (const content::InitAction& a : content::ParseInitReply(*reply)) {
            if (Stopping())
                return;
            switch (a.kind) {
            case content::InitAction::Kind::ViewTime:
                m_viewTime = a.number;
                break;
            case content::InitAction::Kind::Message:
                if (store.GetMessageShown(a.number) != 0)
                    break;
                if (messageGiven) {
                    ++messagesLeft;
                    break;
                }
                messageGiven = true;
                // The thread waits while the message is shown.
                Deliver([&a](IContentTarget& t) { t.ShowStartupMessage(a.number, a.first, a.second); });
                break;
            case content::InitAction::Kind::LeftButton:
                Deliver([&a](IContentTarget& t) { t.SetLeftButton(a.first, a.second); });
                break;
            case content::InitAction::Kind::RightButton:
                Deliver([&a](IContentTarget& t) { t.SetRightButton(a.first, a.second); });
                break;
            }
        }
        if (messagesLeft > 0)
            qCInfo(lcContent, "%d further start-up messages wait for later starts", messagesLeft);
    }

    void FetchBanner()
    {
        if (Stopping())
            return;
        // The guard only keeps a request from dialling; online or not, banners
        // are asked for.
        ContentSession session(QStringLiteral("BannerAdThread"), *m_control);
        const QByteArray request = content::BannerRequestBody(m_customer, oem, m_banner);
        std::unique_ptr<CHttpFile> file;
        if (!SendHttpRequest(ContentUrl(QStringLiteral("/vantrel_image.asp")), request, *session,
                             &file))
            return;  // nothing sent, the number stays
        QByteArray gif;
        if (file->StatusCode() == 200) {
            Body body = ReadBody(*file, kMaxBannerBytes);
            if (body.outcome == BodyOutcome::Failed)
                return;  // a failed request: nothing sent, the number stays
            if (body.outcome == BodyOutcome::TooLarge)
                // An answer that was read, only refused: the number moves on
                // like after any other answer, and the banner window gets
                // an empty stream.
                qCWarning(lcContent, "banner %d larger than %lld bytes: dropped", m_banner,
                          static_cast<long long>(kMaxBannerBytes));
            else
                gif = std::move(body.bytes);
        }
        file.reset();
        // Any other status still reaches the banner window, as an empty stream.
        const int number = m_banner;
        Deliver([&](IContentTarget& t) { t.ShowBanner(number, gif); });
        m_banner = SaturatingIncrement(m_banner);
    }

    template <typename F>
    void Deliver(F&& call)
    {
        if (relay)
            relay->Deliver(std::forward<F>(call));
    }

    std::shared_ptr<ContentControl> m_control;
    const int m_customer;
    int m_banner = 1;
    int m_viewTime = content::kDefaultViewTime;  // seconds
    QTimer* m_timer = nullptr;
};

DatFileThread::DatFileThread(QObject* parent)
    : QObject(parent),
      m_thread(new QThread),
      m_control(std::make_shared<ContentControl>())
{
    m_worker = new DatFileWorker(m_control);
    m_thread->setObjectName(QStringLiteral("DatFileThread"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &DatFileWorker::Begin, Qt::DirectConnection);
}

DatFileThread::~DatFileThread()
{
    if (m_started && !m_thread->isFinished()) {
        // Still inside a call: abandon it rather than destroy a running
        // thread; the process ends around it.
        PostStop();
        return;
    }
    delete m_worker;
    delete m_thread;
    delete m_relay;
}

QString DatFileThread::DefaultTrackingFile()
{
    return QStringLiteral("/etc/OzmNet2.num");
}

void DatFileThread::SetOemNumber(int oem)
{
    m_worker->oem = oem;
}

void DatFileThread::SetMainWindow(IContentTarget* target)
{
    delete m_relay;
    m_relay = nullptr;
    if (target) {
        m_relay = new ContentRelay(target, m_control);
        QObject* object = target->TargetObject();
        if (object && object->thread() != m_relay->thread())
            m_relay->moveToThread(object->thread());
    }
    m_worker->relay = m_relay;
}

void DatFileThread::SetOnlineCheck(std::function<bool()> isOnline)
{
    m_worker->isOnline = std::move(isOnline);
}

void DatFileThread::SetTrackingFile(const QString& path)
{
    m_worker->trackingFile = path;
}

void DatFileThread::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle)
{
    m_control->connectTimeout = connect;
    m_control->idleTimeout = idle;
}

void DatFileThread::SetRequestDeadline(std::chrono::milliseconds deadline)
{
    m_control->requestDeadline = deadline;
}

bool DatFileThread::Start()
{
    if (m_started)
        return m_thread->isRunning();
    m_thread->start();
    m_started = m_thread->isRunning() || m_thread->isFinished();
    return m_started;
}

void DatFileThread::PostStop(std::shared_ptr<StopEvent> done)
{
    m_control->stopping.store(true);
    {
        const std::lock_guard lock(m_control->lock);
        m_control->current.Close();
    }
    if (!m_started) {
        if (done)
            done->Signal();
        return;
    }
    // Waiting for a thread that waits for the waiter can only time out: the
    // stop is taken, and the thread ends as soon as the call returns (with a
    // dialog open, that is when the program's event loop ends).
    if (done && m_control->inTargetCall.load())
        done->Signal();
    DatFileWorker* worker = m_worker;
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(
        m_worker,
        [worker, thread, done] {
            worker->End();
            thread->quit();
            if (done)
                done->Signal();
        },
        Qt::QueuedConnection);
}

bool DatFileThread::IsRunning() const
{
    return m_thread->isRunning();
}

bool DatFileThread::IsFinished() const
{
    return m_thread->isFinished();
}

}  // namespace vantrel
