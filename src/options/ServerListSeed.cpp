#include "options/ServerListSeed.h"

#include "platform/SafeFile.h"
#include "platform/UniqueFd.h"
#include "tools/shared/ServerListFile.h"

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

// Writes `bytes` to a new file beside `target` and links it in under the
// target's name: link() fails with EEXIST when a file of that name appeared
// meanwhile, so nothing is ever overwritten, and a crash leaves at most a
// temporary file, never half a list.
bool CreateExclusive(const QString& target, const QByteArray& bytes, QString& error, bool& existed)
{
    existed = false;
    QByteArray pattern = QFile::encodeName(target) + ".XXXXXX";
    const UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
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
        // Without blocking, a regular file only, at most kMaxServerListBytes.
        const FileReadResult read = ReadRegularFile(source, kMaxServerListBytes);
        if (!read.Ok()) {
            result.errors.append(read.message);
            continue;
        }
        QString error;
        bool existed = false;
        if (!CreateExclusive(target, read.bytes, error, existed)) {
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
