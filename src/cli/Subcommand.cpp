#include "cli/Subcommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel::cli {
namespace {

// Started with standard output closed (">&-"), the first descriptor the
// program opens (Qt's event notifier, a socket) would become descriptor 1 and
// receive the output. Before main() runs, a closed descriptor 1 is taken by
// /dev/null opened for reading only: every write to it fails with EBADF, and
// FinishOutput() reports the loss.
[[maybe_unused]] const bool g_stdoutHeld = [] {
    if (::fcntl(STDOUT_FILENO, F_GETFD) >= 0 || errno != EBADF)
        return false;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fd != STDOUT_FILENO) {
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    return true;
}();

}  // namespace

std::vector<Subcommand>& Registry()
{
    static std::vector<Subcommand> commands;
    return commands;
}

QString TakeOption(QStringList& args, const QString& option, const QString& fallback)
{
    const qsizetype i = args.indexOf(option);
    if (i < 0 || i + 1 >= args.size())
        return fallback;
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

bool TakeFlag(QStringList& args, const QString& flag)
{
    return args.removeAll(flag) > 0;
}

int UsageError(const QString& message)
{
    std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(message));
    return 2;
}

int FinishOutput(int status)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int e = errno;
    if (flushed && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "vantrelctl: the output could not be written%s%s\n", e ? ": " : "",
                 e ? std::strerror(e) : "");
    return status == 0 ? 1 : status;
}

}  // namespace vantrel::cli
