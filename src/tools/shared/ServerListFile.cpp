#include "tools/shared/ServerListFile.h"

#include "tools/shared/ToolServer.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcServerList, "vantrel.tools")

QString Errno(const char* call, const QString& path, int error)
{
    return QStringLiteral("%1(%2): %3").arg(QLatin1String(call), path,
                                            QString::fromLocal8Bit(std::strerror(error)));
}

ServerList Failed(const QString& reason)
{
    qCWarning(lcServerList, "%s", qPrintable(reason));
    return {{}, reason};
}

}  // namespace

QStringList ParseServerList(const QByteArray& bytes)
{
    QStringList names;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        qsizetype end = line.size();
        while (end > 0 && line[end - 1].isSpace())
            --end;
        if (end > kMaxHostNameLength) {
            // No host name is that long, and one such line would stretch the
            // page's list (and the options sheet) past the screen.
            qCWarning(lcServerList, "a server list entry of %lld characters is skipped: a host name "
                                    "has at most %lld",
                      static_cast<long long>(end), static_cast<long long>(kMaxHostNameLength));
            continue;
        }
        if (end > 0)
            names.append(line.left(end).toString());
    }
    return names;
}

ServerList ReadServerList(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in the file's place must not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return {};
        return Failed(Errno("open", path, e));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return Failed(Errno("fstat", path, errno));
    if (!S_ISREG(st.st_mode))
        return Failed(QStringLiteral("%1 is not a regular file").arg(path));
    if (st.st_size > kMaxServerListBytes)
        return Failed(QStringLiteral("%1 is %2 bytes, more than the %3 a server list may have")
                          .arg(path)
                          .arg(qint64(st.st_size))
                          .arg(kMaxServerListBytes));

    // One byte over the bound tells a file that grew since fstat().
    QByteArray bytes(kMaxServerListBytes + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed(Errno("read", path, errno));
        if (n == 0)
            break;
        got += n;
    }
    if (got > kMaxServerListBytes)
        return Failed(QStringLiteral("%1 is more than the %2 bytes a server list may have")
                          .arg(path)
                          .arg(kMaxServerListBytes));
    bytes.truncate(got);
    return {ParseServerList(bytes), {}};
}

ServerList ReadPageServerList(const char* fileName, const QString& programFolder)
{
    const QString name = QString::fromLatin1(fileName);
    // lstat, as the seeding does: a dangling link or a FIFO in the current
    // directory is the user's file too, and ReadServerList reports it.
    struct stat st {};
    if (::lstat(QFile::encodeName(name).constData(), &st) == 0)
        return ReadServerList(name);
    return ReadServerList(programFolder + QLatin1Char('/') + name);
}

}  // namespace vantrel
