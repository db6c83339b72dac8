/*
 * Keeps the subcommand table in a function-local static, so Registration objects built during
 * other files' static initialisation can add to it whatever order those files initialise in. The
 * helpers consume matched arguments in place.
 */
#include "cli/Subcommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel::cli {

std::vector<Subcommand>& Registry()
{
    static std::vector<Subcommand> commands;
    return commands;
}

QString TakeOption(QStringList& args, const QString& option, const QString& fallback)
{
    const qsizetype i = args.indexOf(option);
    // An option given as the last argument has no value: the fallback is returned and the option
    // stays in args.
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

}  // namespace vantrel::cli
