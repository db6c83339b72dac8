#include "tools/speedtest/CClearpaceHistory.h"

#include "platform/Prompt.h"
#include "tools/speedtest/SpeedTestLog.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

QString Errno(const char* call, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

CClearpaceHistory::CClearpaceHistory(QString path) : m_path(std::move(path))
{
    if (Lock())
        Load();
    if (!m_loadError.isEmpty())
        qCWarning(lcSpeedTest, "%s", qPrintable(m_loadError));
}

CClearpaceHistory::~CClearpaceHistory()
{
    Save();
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the lock
}

bool CClearpaceHistory::Lock()
{
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (m_lockFd < 0) {
        // A folder we cannot write to: nothing can be saved there anyway,
        // but the results can still be read for a report.
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    while (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_loadError = m_path + QStringLiteral(": ") + Errno("flock", errno);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_loadError = m_path + QStringLiteral(": another process holds the history");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!m_loadError.isEmpty()) {
        // Without the lock our save could drop another process's result.
        ::close(m_lockFd);
        m_lockFd = -1;
        m_mayReplace = false;
        m_saved = true;
        m_saveError = m_loadError;
        return false;
    }
    return true;
}

void CClearpaceHistory::Load()
{
    // O_NONBLOCK: a FIFO in the file's place must not hold us in open().
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            m_loadError = m_path + QStringLiteral(": ") + Errno("open", errno);
            m_mayReplace = false;
        }
        return;
    }
    struct stat st {};
    QByteArray bytes;
    if (::fstat(fd, &st) != 0) {
        m_loadError = m_path + QStringLiteral(": ") + Errno("fstat", errno);
        m_mayReplace = false;
    } else if (!S_ISREG(st.st_mode)) {
        m_loadError = m_path + QStringLiteral(": not a regular file");
        m_mayReplace = false;
    } else if (st.st_size > kMaxFileBytes) {
        m_loadError = m_path + QStringLiteral(": %1 bytes, more than a history can hold")
                                   .arg(qint64(st.st_size));
        m_unreadable = true;
    } else {
        // Read to the bound plus one byte: a file that grew since fstat is
        // still caught as too large.
        bytes.resize(qsizetype(kMaxFileBytes + 1));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_loadError = m_path + QStringLiteral(": ") + Errno("read", errno);
                m_mayReplace = false;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
        if (m_loadError.isEmpty() && got > kMaxFileBytes) {
            m_loadError = m_path + QStringLiteral(": more bytes than a history can hold");
            m_unreadable = true;
        } else if (m_loadError.isEmpty()) {
            QString why;
            if (auto list = clearpace_archive::Parse(bytes, &why)) {
                m_list = std::move(*list);
            } else {
                m_loadError = m_path + QStringLiteral(": ") + why;
                m_unreadable = true;
            }
        }
    }
    ::close(fd);
    if (m_mayReplace && ::access(name.constData(), W_OK) != 0) {
        // A file made read-only keeps its contents.
        m_mayReplace = false;
    }
}

void CClearpaceHistory::Add(const CClearpaceObject& record)
{
    if (!m_saved)
        m_list.push_back(record);
}

bool CClearpaceHistory::Save()
{
    if (m_saved)
        return false;
    m_saved = true;
    const std::vector<CClearpaceObject> list = std::move(m_list);
    m_list.clear();
    if (!m_mayReplace) {
        m_saveError = m_loadError.isEmpty() ? m_path + QStringLiteral(": may not be replaced")
                                            : m_loadError;
        return false;
    }
    // Written beside the file and renamed over it, so a crash while saving
    // leaves the old history, never half a file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_saveError = m_path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QByteArray bytes = clearpace_archive::Serialize(list);
    if (file.write(bytes) != bytes.size()) {
        m_saveError = m_path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        MessageBox(QStringLiteral("An error occurred while writing %1.\n%2").arg(m_path, file.errorString()),
                   QString(), PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    if (m_unreadable) {
        // Keep what could not be read, for whoever wants to look at it.
        const QString bad = m_path + QStringLiteral(".bad");
        QFile::remove(bad);
        if (QFile::rename(m_path, bad))
            qCWarning(lcSpeedTest, "%s: kept as %s", qPrintable(m_path), qPrintable(bad));
    }
    if (!file.commit()) {
        m_saveError = m_path + QStringLiteral(": ") + file.errorString();
        MessageBox(QStringLiteral("An error occurred while writing %1.\n%2").arg(m_path, file.errorString()),
                   QString(), PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    m_unreadable = false;
    return true;
}

std::optional<std::uint32_t> RecordClearpaceResult(std::uint64_t bitsPerSecond, const QString& path,
                                                   QString* error)
{
    if (bitsPerSecond == 0)
        return std::nullopt;
    // The file keeps 32 bits: a faster line is stored as the largest figure
    // rather than wrapping to a small wrong one.
    const std::uint32_t stored =
        bitsPerSecond > std::numeric_limits<std::uint32_t>::max()
            ? std::numeric_limits<std::uint32_t>::max()
            : std::uint32_t(bitsPerSecond);
    CClearpaceHistory history(path);
    history.Add(CClearpaceObject(stored));
    if (!history.Save()) {
        if (error)
            *error = history.SaveError();
        return std::nullopt;
    }
    return stored;
}

}  // namespace vantrel
