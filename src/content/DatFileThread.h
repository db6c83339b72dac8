#pragma once
// The content thread: the one worker that talks to the maker's content server.
// At start it checks the version (and offers the download of a newer one),
// sends the init request (view time, start-up messages, link buttons), then
// fetches one banner per view time and hands it to its target.
//
// Use from the main thread:
//
//   auto content = std::make_unique<DatFileThread>();
//   content->SetOemNumber(ReadOemFile());
//   content->SetMainWindow(target);          // an IContentTarget in this thread
//   content->Start();
//   ...
//   auto done = std::make_shared<StopEvent>();
//   content->PostStop(done);                 // at close
//   StopEvent::WaitAll({done, ...}, deadline);
//
// Stopping also closes the request in progress, so a thread waiting on a
// silent server ends at once instead of after the HTTP time-outs. Destroying
// the object after its thread has finished frees everything; a thread still
// stuck is abandoned (a running QThread is never destroyed).
#include "monitor/StopEvent.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace vantrel {

class IContentTarget;
class DatFileWorker;
class ContentRelay;
struct ContentControl;

class DatFileThread : public QObject {
    Q_OBJECT
public:
    // Read at most this much of the tracking file; its first line is a short id.
    static constexpr qint64 kMaxTrackingFileBytes = 4096;
    // Banner bodies are read in blocks of this size.
    static constexpr qint64 kReadBlock = 4096;
    // Each request to the content server, from connecting to the last byte
    // of its answer, ends within this: a server that trickles bytes (a
    // "102 Processing" every second) cannot hold the thread.
    static constexpr std::chrono::milliseconds kRequestDeadline{60000};

    explicit DatFileThread(QObject* parent = nullptr);
    ~DatFileThread() override;

    // Set before Start().
    void SetOemNumber(int oem);
    // Receives banners, messages and button lines; null sends nothing.
    void SetMainWindow(IContentTarget* target);

    // Test seams, set before Start(): whether the machine is online (default:
    // CAutodialGuard), the first-start tracking file (default
    // "/etc/OzmNet2.num"), and shorter HTTP time-outs and request deadline.
    void SetOnlineCheck(std::function<bool()> isOnline);
    void SetTrackingFile(const QString& path);
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds idle);
    void SetRequestDeadline(std::chrono::milliseconds deadline);

    // Starts the thread. False when it could not be started.
    bool Start();

    // Ends the thread: the request in progress fails at once, nothing more is
    // handed to the target, the loop quits and `done` is signalled as soon as
    // the thread takes the request.
    void PostStop(std::shared_ptr<StopEvent> done = {});

    bool IsRunning() const;
    bool IsFinished() const;

    static QString DefaultTrackingFile();

private:
    QThread* m_thread = nullptr;
    DatFileWorker* m_worker = nullptr;
    ContentRelay* m_relay = nullptr;
    std::shared_ptr<ContentControl> m_control;
    bool m_started = false;
};

}  // namespace vantrel
