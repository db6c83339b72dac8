#include "tools/speedtest/CClearpaceHistory.h"

#include "platform/Prompt.h"
#include "tools/speedtest/SpeedTestLog.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

QString Errno(const char* call, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

CClearpaceHistory::CClearpaceHistory(QString path, std::chrono::milliseconds lockWait)
    : m_path(std::move(path))
{
    Lock(lockWait);
    Load();
    if (!m_lockError.isEmpty())
        qCInfo(lcSpeedTest, "%s; the history is read but not saved", qPrintable(m_lockError));
    if (!m_loadError.isEmpty())
        qCWarning(lcSpeedTest, "%s", qPrintable(m_loadError));
}

CClearpaceHistory::~CClearpaceHistory()
{
    Save();
    m_lock.reset();  // releases the lock
}

void CClearpaceHistory::Lock(std::chrono::milliseconds wait)
{
    // FileLock opens with O_NOFOLLOW: a link in the lock file's place is
    // refused, never created through.
    m_lock = std::make_unique<FileLock>(m_path + QStringLiteral(".lock"), wait);
    if (m_lock->Locked())
        return;
    // Without the lock our save could drop another process's result: the
    // results are still read (for a report), but never written. The load
    // error stays for the file itself, so the lock's failure never stops
    // the read file from being parsed.
    m_lockError = m_lock->Error();
    m_mayReplace = false;
    m_saveError = m_lockError;
}

void CClearpaceHistory::Load()
{
    // O_NONBLOCK: a FIFO in the file's place must not hold us in open().
    // O_NOFOLLOW: a symbolic link in its place is not read through (and,
    // since nothing is then replaced, not written through either).
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e == ELOOP && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            m_loadError = m_path + QStringLiteral(": a symbolic link, not a regular file; refused");
            m_mayReplace = false;
        } else if (e != ENOENT) {
            m_loadError = m_path + QStringLiteral(": ") + Errno("open", e);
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
        m_loadError = m_path + QStringLiteral(": %1, not a regular file").arg(DescribeFileType(st.st_mode));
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
                if (m_list.size() > kMaxRecords) {
                    // Only a file of references to earlier records can hold
                    // more than its bytes could write out again.
                    m_note = m_path + QStringLiteral(": %1 results, more than a history keeps; "
                                                     "only the newest %2 are kept")
                                          .arg(m_list.size())
                                          .arg(kMaxRecords);
                    m_list.erase(m_list.begin(), m_list.end() - std::ptrdiff_t(kMaxRecords));
                }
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

bool CClearpaceHistory::KeepUnreadableFile()
{
    const QByteArray from = QFile::encodeName(m_path);
    // Only the regular file that was found unreadable is moved.
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return errno == ENOENT;  // gone meanwhile: nothing to keep
    if (!S_ISREG(st.st_mode)) {
        m_saveError = m_path + QStringLiteral(": %1, not a regular file; refused").arg(DescribeFileType(st.st_mode));
        return false;
    }
    for (int i = 0; i <= kMaxBadCopies; ++i) {
        const QString bad = m_path + QStringLiteral(".bad") + (i == 0 ? QString() : QStringLiteral(".%1").arg(i));
        // RENAME_NOREPLACE: an earlier copy (or a link, or anything) of that
        // name stays as it is; the next name is tried.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(bad).constData(),
                        RENAME_NOREPLACE) == 0) {
            qCWarning(lcSpeedTest, "%s could not be read; it was kept as %s", qPrintable(m_path),
                      qPrintable(bad));
            return true;
        }
        if (errno != EEXIST) {
            m_saveError = m_path + QStringLiteral(": ") + Errno("rename", errno);
            return false;
        }
    }
    m_saveError = m_path + QStringLiteral(": could not be read, and every name to keep it under "
                                          "(.bad to .bad.%1) is taken; left as it is")
                               .arg(kMaxBadCopies);
    return false;
}

bool CClearpaceHistory::Save()
{
    if (m_saved)
        return false;
    m_saved = true;
    std::vector<CClearpaceObject> list = std::move(m_list);
    m_list.clear();
    if (!m_mayReplace) {
        if (m_saveError.isEmpty())
            m_saveError = m_loadError.isEmpty() ? m_path + QStringLiteral(": may not be replaced")
                                                : m_loadError;
        return false;
    }
    if (list.size() > kMaxRecords) {
        const std::size_t dropped = list.size() - kMaxRecords;
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(dropped));
        m_note = m_path + QStringLiteral(": the history holds its most, %1 results; the oldest %2 "
                                         "were dropped")
                              .arg(kMaxRecords)
                              .arg(dropped);
        // Once per run: every later result drops one more.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qCWarning(lcSpeedTest, "%s", qPrintable(m_note));
    }
    if (m_unreadable && !KeepUnreadableFile())
        return false;
    // Written beside the file and renamed over it, so a crash while saving
    // leaves the old history, never half a file; never through a link.
    const FileWriteResult written = WriteFileAtomically(m_path, clearpace_archive::Serialize(list));
    if (!written.Ok()) {
        m_saveError = written.message;
        if (written.error == FileError::WriteFailed)
            MessageBox(QStringLiteral("An error occurred while writing %1.\n%2").arg(m_path, written.message),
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
