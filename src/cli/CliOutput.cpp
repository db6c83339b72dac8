#include "cli/CliOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel::cli {
namespace {

bool HoldClosedStdout()
{
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF)
        return false;
    // open() takes the lowest free descriptor: 1, unless 0 is free too, in
    // which case that is filled first. Read-only, so a write to it still
    // fails (EBADF) as a write to a closed descriptor would.
    for (int i = 0; i < 2; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fd == STDOUT_FILENO)
            break;
        if (fd > STDOUT_FILENO) {
            ::close(fd);
            break;
        }
    }
    return true;
}

// Before main(): before any file, socket or event descriptor is made.
const bool g_stdoutClosed = HoldClosedStdout();

void PlainHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(message));
}

}  // namespace

QByteArray JsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);  // without the brackets
}

bool StdoutWasClosed()
{
    return g_stdoutClosed;
}

int FinishOutput(int status)
{
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!g_stdoutClosed && flushed && !std::ferror(stdout))
        return status;
    const QString why = g_stdoutClosed ? QStringLiteral("it is closed")
                                       : QString::fromLocal8Bit(std::strerror(flushed ? EIO : error));
    PrintError(QStringLiteral("The result could not be written to standard output: %1.").arg(why));
    return status == 0 ? 1 : status;
}

void PlainMessages()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*.debug=false"));
    qInstallMessageHandler(&PlainHandler);
}

void PrintError(const QString& text)
{
    std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(text));
}

void PrintFailureJson(const QString& reason, const char* outcome)
{
    std::printf("{\"outcome\": \"%s\", \"reason\": %s}\n", outcome, JsonString(reason).constData());
}

}  // namespace vantrel::cli
