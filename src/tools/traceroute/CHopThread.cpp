#include "tools/traceroute/CHopThread.h"

#include "monitor/HostResolver.h"
#include "tools/traceroute/TraceLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <mutex>

namespace vantrel {
namespace {

std::mutex g_resolverLock;
std::shared_ptr<IHostResolver> g_defaultResolver;

std::shared_ptr<IHostResolver> DefaultResolver()
{
    std::lock_guard guard(g_resolverLock);
    return g_defaultResolver ? g_defaultResolver : std::make_shared<SystemResolver>();
}

// Runs `call` on the relay's thread while the worker waits, if the receiver
// still exists then; the check runs on the receiver's own thread, so it
// cannot go away between the check and the call.
void Deliver(QObject* relay, const QPointer<QObject>& receiver, const std::function<void()>& call)
{
    if (!receiver)
        return;
    if (QThread::currentThread() == relay->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(
        relay,
        [&] {
            if (receiver)
                call();
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace

class HopWorker : public QObject {
public:
    HopWorker(QObject* relay, std::shared_ptr<ProbeCanceler> canceler,
              std::shared_ptr<IHostResolver> resolver)
        : m_relay(relay), m_canceler(std::move(canceler)), m_resolver(std::move(resolver))
    {
    }

    void HopCount(const TraceAddress& address, const QPointer<QObject>& receiver,
                  const CHopThread::AddressHopCountAnswer& answer)
    {
        if (m_canceler->IsCanceled())
            return;
        OpenedProber opened = OpenDefaultEchoProber(m_canceler, address.v6);
        if (!opened.prober) {
            qCWarning(lcTrace, "hop count: %s", qPrintable(opened.error));
            return;
        }
        std::optional<int> hops;
        try {
            const vantrel::HopCount count = CountHops(*opened.prober, address, kProbeTimeout, m_canceler.get());
            hops = count.hops;
            if (!hops && count.end != HopCountEnd::Canceled)
                qCDebug(lcTrace, "hop count: %s", qPrintable(HopCountFailure(count)));
        } catch (const std::exception& e) {
            qCWarning(lcTrace, "hop count: %s", e.what());
        }
        // Without a distance there is no answer: the panel keeps "?".
        if (hops && answer)
            Deliver(m_relay, receiver, [&] { answer(address, *hops); });
    }

    void Trace(const TraceAddress& address, const QPointer<QObject>& receiver, const CHopThread::RowAnswer& onRow,
               const CHopThread::FinishedAnswer& onFinished, const CHopThread::FailedAnswer& onFailed)
    {
        // One trace per thread: it ends afterwards whatever happened.
        struct QuitAtEnd {
            ~QuitAtEnd() { QThread::currentThread()->quit(); }
        } quitAtEnd;
        if (m_canceler->IsCanceled())
            return;
        OpenedProber opened = OpenDefaultEchoProber(m_canceler, address.v6);
        if (!opened.prober) {
            qCWarning(lcTrace, "trace route: %s", qPrintable(opened.error));
            if (onFailed)
                Deliver(m_relay, receiver, [&] { onFailed(opened.error); });
            return;
        }
        TraceOptions options;
        options.resolver = m_resolver.get();
        options.canceler = m_canceler.get();
        TraceEnd end = TraceEnd::Finished;
        try {
            end = RunTrace(*opened.prober, address, options, [&](const HopRecord& record) {
                if (onRow && !m_canceler->IsCanceled())
                    Deliver(m_relay, receiver, [&] { onRow(record); });
            });
        } catch (const std::exception& e) {
            // Ends the trace here, as a finished one.
            qCWarning(lcTrace, "trace route: %s", e.what());
        }
        if (end == TraceEnd::Finished && !m_canceler->IsCanceled() && onFinished)
            Deliver(m_relay, receiver, [&] { onFinished(); });
    }

private:
    QObject* m_relay;
    std::shared_ptr<ProbeCanceler> m_canceler;
    std::shared_ptr<IHostResolver> m_resolver;
};

CHopThread::CHopThread(QObject* parent, std::shared_ptr<IHostResolver> resolver)
    : QObject(parent),
      m_thread(new QThread),
      m_relay(new QObject),
      m_canceler(std::make_shared<ProbeCanceler>())
{
    m_worker = new HopWorker(m_relay, m_canceler, resolver ? std::move(resolver) : DefaultResolver());
    m_thread->setObjectName(QStringLiteral("CHopThread"));
    // Moved before the thread runs: requests posted from now on wait in the
    // thread's queue and are served once its loop starts.
    m_worker->moveToThread(m_thread);
}

CHopThread::~CHopThread()
{
    if (m_started && !m_thread->isFinished()) {
        // Stuck in a call: abandon thread, worker and relay rather than
        // destroy a running thread; the process ends around it.
        PostStop();
        return;
    }
    delete m_worker;
    delete m_thread;
    delete m_relay;
}

bool CHopThread::Start()
{
    if (m_started)
        return m_thread->isRunning();
    m_thread->start();
    m_started = m_thread->isRunning() || m_thread->isFinished();
    return m_started;
}

void CHopThread::PostHopCount(std::uint32_t address, QObject* receiver, HopCountAnswer answer)
{
    PostHopCount(TraceAddress(address), receiver,
                 [answer = std::move(answer)](const TraceAddress& a, int hops) {
                     if (answer)
                         answer(a.V4(), hops);
                 });
}

void CHopThread::PostHopCount(const TraceAddress& address, QObject* receiver, AddressHopCountAnswer answer)
{
    HopWorker* worker = m_worker;
    QPointer<QObject> target(receiver);
    QMetaObject::invokeMethod(
        m_worker, [worker, address, target, answer = std::move(answer)] { worker->HopCount(address, target, answer); },
        Qt::QueuedConnection);
}

void CHopThread::PostTrace(const TraceAddress& address, QObject* receiver, RowAnswer onRow,
                           FinishedAnswer onFinished, FailedAnswer onFailed)
{
    HopWorker* worker = m_worker;
    QPointer<QObject> target(receiver);
    QMetaObject::invokeMethod(
        m_worker,
        [worker, address, target, onRow = std::move(onRow), onFinished = std::move(onFinished),
         onFailed = std::move(onFailed)] { worker->Trace(address, target, onRow, onFinished, onFailed); },
        Qt::QueuedConnection);
}

void CHopThread::PostCancel(std::shared_ptr<StopEvent> done)
{
    // The flag first, so the probe in progress returns now; then the message,
    // which the worker takes once that probe has returned.
    m_canceler->Cancel();
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(
        m_worker,
        [thread, done] {
            thread->quit();
            if (done)
                done->Signal();
        },
        Qt::QueuedConnection);
}

void CHopThread::PostStop(std::shared_ptr<StopEvent> done)
{
    PostCancel(std::move(done));
}

bool CHopThread::WaitFinished(std::chrono::steady_clock::time_point deadline,
                              QEventLoop::ProcessEventsFlags flags)
{
    if (!m_started)
        return true;
    while (!m_thread->isFinished()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(flags, 5);
        QThread::msleep(1);
    }
    m_thread->wait();  // finished: returns at once
    return true;
}

bool CHopThread::IsFinished() const
{
    return m_thread->isFinished();
}

void CHopThread::DeleteWhenFinished()
{
    if (!m_started || m_thread->isFinished()) {
        deleteLater();
        return;
    }
    connect(m_thread, &QThread::finished, this, &QObject::deleteLater);
    // It may have finished between the check and the connection.
    if (m_thread->isFinished())
        deleteLater();
}

void CHopThread::SetDefaultResolver(std::shared_ptr<IHostResolver> resolver)
{
    std::lock_guard guard(g_resolverLock);
    g_defaultResolver = std::move(resolver);
}

}  // namespace vantrel
