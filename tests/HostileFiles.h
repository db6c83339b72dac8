#pragma once
// Things that can stand where the program expects a small regular file: a
// named pipe (open() for reading waits for a writer), a device that never
// ends, a sparse file that claims gigabytes.
#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::test {

inline bool MakeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool MakeSymlink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// A file of `size` bytes that takes no room on disk.
inline bool MakeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// Runs `work` on a thread and waits for it at most `limit`. A reader stuck in
// open() on one of `fifos` is released by opening the pipe for writing (O_RDWR
// on a pipe never blocks on Linux), so a hang fails the test instead of
// freezing it. True when the work finished within the limit.
inline bool FinishesWithin(std::chrono::seconds limit, const std::function<void()>& work,
                           std::initializer_list<QString> fifos)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        for (const QString& fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return false;
}

}  // namespace vantrel::test
