/*
 * Reads the snmp counter file and extracts its Tcp: counters. ReadTcpActivity reads the file into
 * a growing buffer bounded by kMaxSnmpFileBytes. It hands the text to ParseTcpActivity, which
 * pairs the names of the first Tcp: line with the values of the second and checks seven required
 * counters. It then fills TcpActivity with all the values, the five connection counters and
 * CurrEstab. Any failure returns nullopt, with a reason when an error pointer is given.
 */
#include "monitor/TcpActivity.h"

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantrel {
namespace {

// A null error pointer means the caller wants no reason.
void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

std::optional<TcpActivity> ParseTcpActivity(std::span<const char> text, QString* error)
{
    // fromRawData wraps the caller's bytes without copying, so they must stay valid until parsing
    // ends.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    QList<QByteArray> names, values;
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.startsWith("Tcp:"))
            continue;
        (names.isEmpty() ? names : values) = line.mid(4).simplified().split(' ');
        if (!values.isEmpty())
            break;
    }
    if (names.isEmpty()) {
        SetError(error, QStringLiteral("no Tcp: line"));
        return std::nullopt;
    }
    if (values.isEmpty()) {
        SetError(error, QStringLiteral("Tcp: names without values (cut short?)"));
        return std::nullopt;
    }
    if (names.size() != values.size()) {
        SetError(error, QStringLiteral("Tcp: %1 names but %2 values").arg(names.size()).arg(values.size()));
        return std::nullopt;
    }
    // The counters the argument rests on must be there.
    static constexpr const char* kConnections[] = {"ActiveOpens", "PassiveOpens", "AttemptFails", "EstabResets",
                                                   "CurrEstab"};
    // InSegs and OutSegs are needed only inside values; the other five also feed connections.
    for (const char* needed : {"InSegs", "OutSegs", "ActiveOpens", "PassiveOpens", "AttemptFails", "EstabResets",
                               "CurrEstab"}) {
        if (!names.contains(QByteArray(needed))) {
            SetError(error, QStringLiteral("Tcp: no %1 counter").arg(QLatin1String(needed)));
            return std::nullopt;
        }
    }
    TcpActivity activity;
    activity.values.reserve(std::size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        bool ok = false;
        // toLongLong accepts a leading minus, so negative values parse.
        const qint64 v = values[i].toLongLong(&ok);  // MaxConn is -1
        if (!ok) {
            SetError(error, QStringLiteral("Tcp: %1 is not a number: %2")
                                .arg(QString::fromLatin1(names[i]), QString::fromLatin1(values[i].left(32))));
            return std::nullopt;
        }
        activity.values.push_back(v);
    }
    for (const char* name : kConnections)
        activity.connections.push_back(activity.values[std::size_t(names.indexOf(QByteArray(name)))]);
    // CurrEstab is the last entry of kConnections.
    activity.currEstab = activity.connections.back();
    return activity;
}

std::optional<TcpActivity> ReadTcpActivity(const char* path, QString* error)
{
    // O_NONBLOCK: whatever is put in the file's place must not hold the
    // statistics thread in open() or read().
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        SetError(error, QStringLiteral("open %1: %2").arg(QLatin1String(path), QLatin1String(std::strerror(errno))));
        return std::nullopt;
    }
    struct stat st {};
    // fstat confirms a regular file before any read; procfs files pass this check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is not a regular file").arg(QLatin1String(path)));
        return std::nullopt;
    }
    // procfs files report a size of 0: read until the end, up to the bound,
    // into a buffer that starts at 4 KiB (the file is about 2 KiB; read every
    // second, a full-size buffer would be carved from the heap each time).
    QByteArray buffer(4096, Qt::Uninitialized);
    qsizetype length = 0;
    for (;;) {
        if (length == buffer.size())
            buffer.resize(std::min(buffer.size() * 2, kMaxSnmpFileBytes + 1));
        const ssize_t n = ::read(fd, buffer.data() + length, std::size_t(buffer.size() - length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetError(error, QStringLiteral("read %1: %2").arg(QLatin1String(path), QLatin1String(std::strerror(errno))));
            ::close(fd);
            return std::nullopt;
        }
        // A read of 0 marks the end of the file.
        if (n == 0)
            break;
        length += n;
        if (length > kMaxSnmpFileBytes) {
            ::close(fd);
            SetError(error, QStringLiteral("%1 is larger than %2 bytes").arg(QLatin1String(path)).arg(kMaxSnmpFileBytes));
            return std::nullopt;
        }
    }
    ::close(fd);
    // Only the bytes actually read are parsed, not the buffer's spare capacity.
    return ParseTcpActivity(std::span<const char>(buffer.constData(), std::size_t(length)), error);
}

}  // namespace vantrel
