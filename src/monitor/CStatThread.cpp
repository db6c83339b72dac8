#include "monitor/CStatThread.h"

#include "monitor/CNetProbe.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <time.h>

namespace vantrel {

// Lives in the target's thread and outlives the target: the worker's blocking
// calls go to it, and it forwards them only while the target still exists.
// The check runs on the target's own thread, so the target cannot be
// destroyed between the check and the call.
class StatRelay : public QObject {
public:
    StatRelay(IStatTarget* target, QObject* object) : m_target(target), m_object(object) {}

    template <typename F>
    void Deliver(F&& call)
    {
        if (QThread::currentThread() == thread()) {
            if (m_object)
                call(*m_target);
            return;
        }
        // The worker waits here as it would on a sent message; if the relay's
        // thread ends without handling the call, Qt releases the wait.
        QMetaObject::invokeMethod(
            this,
            [this, &call] {
                if (m_object)
                    call(*m_target);
            },
            Qt::BlockingQueuedConnection);
    }

private:
    IStatTarget* m_target;
    QPointer<QObject> m_object;
};

namespace {

// CLOCK_BOOTTIME goes on while the machine sleeps, CLOCK_MONOTONIC (under
// steady_clock) does not: the two drifting apart between readings is a
// suspend and resume.
std::chrono::nanoseconds BootTime()
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return std::chrono::nanoseconds{0};
    return std::chrono::seconds{ts.tv_sec} + std::chrono::nanoseconds{ts.tv_nsec};
}

}  // namespace

class StatWorker : public QObject {
public:
    explicit StatWorker(std::unique_ptr<CNetProbe> probe) : m_probe(std::move(probe)) {}

    void Begin()
    {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(CStatThread::kTickInterval);
        connect(m_timer, &QTimer::timeout, this, &StatWorker::Tick);
        m_timer->start();
    }

    void End()
    {
        if (m_timer)
            m_timer->stop();
    }

    void SetRelay(StatRelay* relay) { m_relay = relay; }
    void SetWebsiteRule(WebsiteRule rule) { m_probe->SetWebsiteRule(rule); }
    void SetLinkChoice(const LinkChoice& choice) { m_probe->SetLinkChoice(choice); }

    void Tick()
    {
        if (!m_relay)
            return;  // no target yet: nothing is measured or sent
        CNetProbe& p = *m_probe;
        p.UpdateUserAddress();
        p.UpdateTotals();
        TotalsReading reading;
        reading.sent = p.SentTotal();
        reading.received = p.ReceivedTotal();
        reading.monotonic = std::chrono::steady_clock::now();
        reading.boottime = BootTime();
        reading.capacity = p.Capacity();
        reading.interfaces = p.CountedInterfaces();
        // The address as UpdateUserAddress found it: the SNMP walk below may
        // refine it for its own use.
        const QString user = p.UserAddressText();
        p.UpdateWebsite();
        const bool noWebsite = p.NoWebsite();
        const IpAddr address = p.WebsiteIp();
        const QString text = p.WebsiteAddressText();
        const QString name = p.WebsiteName();
        const std::optional<quint32> rtt = p.WebsiteRtt();
        // One blocking call carries the whole tick, in the order of
        // IStatTarget: each call into the GUI thread wakes it and this thread
        // twice (post, then release), and four or five of them four times a
        // second were most of the GUI thread's wake-ups.
        m_relay->Deliver([&](IStatTarget& t) {
            t.SetReading(reading);
            t.SetUserIP(user);
            if (noWebsite) {
                t.DimWebsite();
            } else {
                t.SetWebsite(address, text);
                t.SetWebsiteRtt(rtt);
                t.SetWebsiteName(name);
            }
        });
    }

private:
    std::unique_ptr<CNetProbe> m_probe;
    QTimer* m_timer = nullptr;
    StatRelay* m_relay = nullptr;
};

CStatThread::CStatThread(CIpIgnoreList& ignoreList, QObject* parent)
    : CStatThread(std::make_unique<CNetProbe>(ignoreList), parent)
{
}

CStatThread::CStatThread(std::unique_ptr<CNetProbe> probe, QObject* parent)
    : QObject(parent), m_thread(new QThread), m_worker(new StatWorker(std::move(probe)))
{
    m_thread->setObjectName(QStringLiteral("CStatThread"));
    // Moved before the thread runs: calls posted to the worker from now on
    // wait in the thread's queue and are handled once its loop starts.
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &StatWorker::Begin, Qt::DirectConnection);
}

CStatThread::~CStatThread()
{
    if (m_started && !m_thread->isFinished()) {
        // Still stuck in a call: abandon it rather than destroy a running
        // thread; the process ends around it.
        PostStop();
        return;
    }
    delete m_worker;
    delete m_thread;
    for (StatRelay* r : m_relays)
        delete r;
}

bool CStatThread::Start()
{
    if (m_started)
        return m_thread->isRunning();
    m_thread->start();
    m_started = m_thread->isRunning() || m_thread->isFinished();
    return m_started;
}

void CStatThread::SetTarget(IStatTarget* target)
{
    StatRelay* relay = nullptr;
    if (target) {
        QObject* object = target->TargetObject();
        relay = new StatRelay(target, object);
        if (object && object->thread() != relay->thread())
            relay->moveToThread(object->thread());
        m_relays.push_back(relay);
    }
    StatWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, relay] { worker->SetRelay(relay); }, Qt::QueuedConnection);
}

void CStatThread::SetWebsiteRule(WebsiteRule rule)
{
    StatWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, rule] { worker->SetWebsiteRule(rule); }, Qt::QueuedConnection);
}

void CStatThread::SetLinkChoice(const LinkChoice& choice)
{
    StatWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, choice] { worker->SetLinkChoice(choice); }, Qt::QueuedConnection);
}

void CStatThread::PostStop(std::shared_ptr<StopEvent> done)
{
    StatWorker* worker = m_worker;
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

bool CStatThread::Stop(std::chrono::steady_clock::time_point deadline)
{
    PostStop();
    if (!m_started)
        return true;
    while (!m_thread->isFinished()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    m_thread->wait();  // finished: returns at once
    return true;
}

bool CStatThread::IsRunning() const
{
    return m_thread->isRunning();
}

bool CStatThread::IsFinished() const
{
    return m_thread->isFinished();
}

}  // namespace vantrel
