#include "options/ServerListSeed.h"

#include "tools/ServerListFile.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcOptions, "vantrel.options")

QString Errno(const char* call, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(error)));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The shipped list's bytes, or the reason in `error`.
bool ReadShipped(const QString& path, QByteArray& bytes, QString& error)
{
    // O_NONBLOCK: a FIFO in the file's place must not wait for a writer.
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        error = Errno("open", errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = Errno("fstat", errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    // One byte over the bound shows a file that grew since fstat().
    bytes.resize(kMaxServerListBytes + 1);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Errno("read", errno);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > kMaxServerListBytes) {
        error = QStringLiteral("more than %1 bytes").arg(kMaxServerListBytes);
        return false;
    }
    bytes.truncate(got);
    return true;
}

// Writes `bytes` to a new file beside `target` and links it in under the
// target's name: link() fails with EEXIST when a file of that name appeared
// meanwhile, so nothing is ever overwritten, and a crash leaves at most a
// temporary file, never half a list.
bool CreateExclusive(const QString& target, const QByteArray& bytes, QString& error, bool& existed)
{
    existed = false;
    QByteArray pattern = QFile::encodeName(target) + ".XXXXXX";
    const Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = Errno("mkostemp", errno);
        return false;
    }
    struct Unlink {
        const char* path;
        ~Unlink() { ::unlink(path); }
    } removeTemporary{pattern.constData()};
    ::fchmod(fd.get(), 0644);
    qint64 put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + put, std::size_t(bytes.size() - put));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Errno("write", errno);
            return false;
        }
        put += n;
    }
    if (::fsync(fd.get()) != 0) {
        error = Errno("fsync", errno);
        return false;
    }
    if (::link(pattern.constData(), QFile::encodeName(target).constData()) != 0) {
        existed = errno == EEXIST;
        error = Errno("link", errno);
        return false;
    }
    return true;
}

}  // namespace

ServerListSeedResult SeedServerLists(const QString& programFolder, const QString& dataFolder)
{
    ServerListSeedResult result;
    for (const char* name : {kWhoIsListFile, kTimeServerListFile}) {
        const QString fileName = QString::fromLatin1(name);
        const QString target = dataFolder + QLatin1Char('/') + fileName;
        // lstat: a dangling symbolic link is a file the user put there too.
        struct stat st {};
        if (::lstat(QFile::encodeName(target).constData(), &st) == 0)
            continue;
        const QString source = programFolder + QLatin1Char('/') + fileName;
        QByteArray bytes;
        QString error;
        if (!ReadShipped(source, bytes, error)) {
            result.errors.append(QStringLiteral("%1: %2").arg(source, error));
            continue;
        }
        bool existed = false;
        if (!CreateExclusive(target, bytes, error, existed)) {
            // Someone else made it first: theirs stays, and that is no error.
            if (!existed)
                result.errors.append(QStringLiteral("%1: %2").arg(target, error));
            continue;
        }
        result.copied.append(fileName);
    }
    for (const QString& e : result.errors)
        qCWarning(lcOptions, "server list not copied: %s", qPrintable(e));
    return result;
}

}  // namespace vantrel
