/*
 * Keeps a process-wide atomic count of detached workers, provides a pause that keeps the main
 * thread's events served, and ends the process with _exit when any worker remains.
 */
#include "core/WorkerShutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace vantrel {
namespace {

std::atomic<int> g_detachedRunning{0};

}  // namespace

void PauseWithEvents(std::chrono::milliseconds pause)
{
    if (pause.count() <= 0)
        return;
    // Off the main thread, or before a QCoreApplication exists, there is no event loop to keep
    // serving, so a plain sleep is used.
    if (!QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QThread::msleep(static_cast<unsigned long>(pause.count()));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(pause, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    // Timers, queued calls and other non-input events are handled until the single-shot timer
    // quits the loop.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void DetachedWorkers::Enter()
{
    g_detachedRunning.fetch_add(1);
}

void DetachedWorkers::Leave()
{
    g_detachedRunning.fetch_sub(1);
}

int DetachedWorkers::Running()
{
    return g_detachedRunning.load();
}

void EndProcessIfWorkersRemain(int stuckThreads)
{
    if (stuckThreads <= 0 && DetachedWorkers::Running() <= 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace vantrel
