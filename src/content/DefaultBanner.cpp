#include "content/DefaultBanner.h"

#include "content/BannerLimits.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcBanner, "vantrel.content.banner")

// The whole file when it is a regular file of at most `max` bytes; opened
// without blocking, so a FIFO in its place cannot hang the start.
std::optional<QByteArray> ReadBannerSource(const QString& path, qint64 max)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcBanner, "%s is not a regular file", qPrintable(path));
    } else if (st.st_size > max) {
        qCWarning(lcBanner, "%s is larger than %lld bytes", qPrintable(path),
                  static_cast<long long>(max));
    } else {
        // One byte more than allowed tells a file that grew since fstat.
        QByteArray bytes(static_cast<qsizetype>(max) + 1, '\0');
        qsizetype got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            const ssize_t n =
                ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                qCWarning(lcBanner, "read %s: %s", qPrintable(path), std::strerror(errno));
                failed = true;
            }
            if (n <= 0)
                break;
            got += n;
        }
        if (!failed && got <= max) {
            bytes.truncate(got);
            out = bytes;
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

SeedResult SeedDefaultBanner(const QString& dataFolder, const QString& programFolder)
{
    const QString name = QString::fromLatin1(kDefaultBannerName);
    const QString target = dataFolder + QLatin1Char('/') + name;
    // Anything already there is the user's (or a previous seed): left alone.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        return SeedResult::AlreadyThere;
    const std::optional<QByteArray> bytes =
        ReadBannerSource(programFolder + QLatin1Char('/') + name, kMaxBannerBytes);
    if (!bytes)
        return SeedResult::NoSource;
    // Never through a link, even one made since the look above.
    const FileWriteResult written = WriteFileAtomically(target, *bytes);
    if (!written.Ok()) {
        qCWarning(lcBanner, "cannot write %s", qPrintable(written.message));
        return SeedResult::WriteFailed;
    }
    return SeedResult::Copied;
}

}  // namespace vantrel
