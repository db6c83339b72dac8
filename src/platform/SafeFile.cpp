#include "platform/SafeFile.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

QString ErrnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Messages name the file as the user finds it: a name relative to the
// current directory (the tools' files) is given with that directory.
QString Shown(const QString& path)
{
    return QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path;
}

FileReadResult Fail(const QString& path, FileError error, int errnum, const QString& reason)
{
    FileReadResult r;
    r.error = error;
    r.errnum = errnum;
    r.message = QStringLiteral("%1: %2").arg(Shown(path), reason);
    return r;
}

FileReadResult OpenFailure(const QString& path, int e)
{
    return Fail(path, e == ENOENT || e == ENOTDIR ? FileError::Missing : FileError::OpenFailed, e,
                QStringLiteral("cannot open: %1 (errno %2)").arg(ErrnoText(e)).arg(e));
}

FileReadResult NotRegular(const QString& path, unsigned mode)
{
    return Fail(path, FileError::NotRegular, 0,
                QStringLiteral("%1, not a regular file; refused").arg(DescribeFileType(mode)));
}

FileReadResult TooLarge(const QString& path, qint64 size, qint64 maxBytes, bool atLeast)
{
    return Fail(path, FileError::TooLarge, 0,
                QStringLiteral("%1%2 bytes, more than the %3 allowed; refused")
                    .arg(atLeast ? QStringLiteral("at least ") : QString())
                    .arg(size)
                    .arg(maxBytes));
}

FileReadResult Read(const QString& path, qint64 maxBytes, Oversize oversize, bool sizeFromStat)
{
    if (maxBytes < 0)
        maxBytes = 0;
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening: opening a device can have effects of its own
    // (a tape rewinds, a terminal becomes ours).
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return OpenFailure(path, errno);
    if (!S_ISREG(st.st_mode))
        return NotRegular(path, st.st_mode);

    // O_NONBLOCK: if a named pipe took the file's place since the stat, open()
    // returns at once instead of waiting for a writer.
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return OpenFailure(path, errno);
    if (::fstat(fd.get(), &st) != 0) {
        const int e = errno;
        return Fail(path, FileError::OpenFailed, e, QStringLiteral("cannot stat: %1").arg(ErrnoText(e)));
    }
    if (!S_ISREG(st.st_mode))
        return NotRegular(path, st.st_mode);
    if (sizeFromStat && oversize == Oversize::Refuse && st.st_size > maxBytes)
        return TooLarge(path, qint64(st.st_size), maxBytes, false);

    // Read one byte past the bound to tell "exactly the bound" from "more":
    // the size may have been wrong (/proc, sysfs) or the file may be growing.
    // Straight into the result, sized from the stat (plus that byte), so a
    // regular file takes one read() and one more that finds its end.
    const qint64 want = oversize == Oversize::Refuse ? maxBytes + 1 : maxBytes;
    FileReadResult r;
    qint64 capacity = std::min<qint64>(want, sizeFromStat ? qint64(st.st_size) + 1 : 4096);
    r.bytes.resize(qsizetype(std::max<qint64>(capacity, 1)));
    qint64 used = 0;
    while (used < want) {
        if (used == r.bytes.size())
            r.bytes.resize(qsizetype(std::min<qint64>(want, std::max<qint64>(2 * used, 4096))));
        const ssize_t n = ::read(fd.get(), r.bytes.data() + used, std::size_t(r.bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            return Fail(path, FileError::ReadFailed, e,
                        QStringLiteral("cannot read: %1 (errno %2)").arg(ErrnoText(e)).arg(e));
        }
        if (n == 0)
            break;
        used += n;
    }
    r.bytes.truncate(qsizetype(used));
    if (oversize == Oversize::Refuse && r.bytes.size() > maxBytes)
        return TooLarge(path, r.bytes.size(), maxBytes, true);
    return r;
}

}  // namespace

QString DescribeFileType(unsigned mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    return QStringLiteral("a special file");
}

FileReadResult ReadRegularFile(const QString& path, qint64 maxBytes, Oversize oversize)
{
    return Read(path, maxBytes, oversize, true);
}

FileReadResult ReadAttributeFile(const QString& path, qint64 maxBytes)
{
    return Read(path, maxBytes, Oversize::Refuse, false);
}

FileError CheckRegularOrAbsent(const QString& path, QString* message)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT)
            return FileError::Missing;
        if (message)
            *message = QStringLiteral("%1: cannot stat: %2 (errno %3)").arg(Shown(path), ErrnoText(e)).arg(e);
        return FileError::OpenFailed;
    }
    if (S_ISREG(st.st_mode))
        return FileError::None;
    if (message)
        *message = QStringLiteral("%1: %2, not a regular file").arg(Shown(path), DescribeFileType(st.st_mode));
    return FileError::NotRegular;
}

FileWriteResult WriteFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode)
{
    FileWriteResult r;
    auto fail = [&](FileError error, int e, const QString& reason) {
        r.error = error;
        r.errnum = e;
        r.message = QStringLiteral("%1: %2").arg(Shown(path), reason);
        return r;
    };
    auto failErrno = [&](const char* call, int e) {
        return fail(FileError::WriteFailed, e,
                    QStringLiteral("cannot %1: %2 (errno %3)").arg(QLatin1String(call), ErrnoText(e)).arg(e));
    };
    const QByteArray name = QFile::encodeName(path);
    // lstat, not stat: a link is looked at, not what it points to.
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(FileError::NotRegular, 0,
                        QStringLiteral("%1, not a regular file; refused").arg(DescribeFileType(st.st_mode)));
        if (::access(name.constData(), W_OK) != 0)
            return fail(FileError::OpenFailed, errno,
                        QStringLiteral("may not be written (%1); refused").arg(ErrnoText(errno)));
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        const int e = errno;
        return fail(e == ENOTDIR ? FileError::Missing : FileError::OpenFailed, e,
                    QStringLiteral("cannot stat: %1 (errno %2)").arg(ErrnoText(e)).arg(e));
    }

    // mkostemp creates with O_CREAT | O_EXCL: a name taken by anything, a
    // link included, is passed over.
    QByteArray temporary = name + ".XXXXXX";
    const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)  // a folder on the way is missing
            return fail(FileError::Missing, e,
                        QStringLiteral("cannot create: %1 (errno %2)").arg(ErrnoText(e)).arg(e));
        return failErrno("create a file beside it", e);
    }
    struct RemoveUnlessRenamed {
        const char* path;
        bool renamed = false;
        ~RemoveUnlessRenamed()
        {
            if (!renamed)
                ::unlink(path);
        }
    } temporaryFile{temporary.constData()};
    if (::fchmod(fd.get(), mode_t(mode)) != 0)
        return failErrno("set the permissions of the new file", errno);
    qint64 put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + put, std::size_t(bytes.size() - put));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failErrno("write", errno);
        put += n;
    }
    if (::fsync(fd.get()) != 0)
        return failErrno("flush", errno);
    // Looked at again just before the rename: a link made meanwhile is
    // refused too. (rename() itself would replace a link, not follow it.)
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(FileError::NotRegular, 0,
                    QStringLiteral("%1, not a regular file; refused").arg(DescribeFileType(st.st_mode)));
    if (::rename(temporary.constData(), name.constData()) != 0)
        return failErrno("rename the new file into place", errno);
    temporaryFile.renamed = true;
    return r;
}

FileLock::FileLock(const QString& path, std::chrono::milliseconds timeout)
{
    const QString lockPath = Shown(path);
    const QByteArray name = QFile::encodeName(lockPath);
    // O_NOFOLLOW: the lock file is ours; a link planted in its place is not
    // followed to wherever it points.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (e == ELOOP && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            m_error = QStringLiteral("%1: the lock file is a symbolic link, not a regular file; refused").arg(lockPath);
        else
            m_error = QStringLiteral("%1: cannot open the lock file: %2 (errno %3)").arg(lockPath, ErrnoText(e)).arg(e);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1: the lock file is %2, not a regular file")
                      .arg(lockPath, DescribeFileType(st.st_mode));
        ::close(fd);
        return;
    }
    // flock() has no time-out of its own: try, and back off up to 20 ms
    // between tries, until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR) {
            m_error = QStringLiteral("%1: cannot lock: %2 (errno %3)").arg(lockPath, ErrnoText(e)).arg(e);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = QStringLiteral("%1: still locked by another process after %2 ms")
                          .arg(lockPath)
                          .arg(timeout.count());
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    ::close(fd);
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
}

}  // namespace vantrel
