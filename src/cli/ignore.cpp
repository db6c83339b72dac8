// vantrelctl ignore: the IP ignore list that the monitor reads, in the current
// directory's "ipignore.dat" (with --data-folder, the monitor's data folder).
// Changes are made under the list's file lock, so several at once all land,
// and a running monitor takes them up.
#include "cli/Subcommand.h"
#include "monitor/CIpIgnoreList.h"
#include "monitor/IpAddress.h"

#include <cstdio>

namespace vantrel::cli {
namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(message));
    return 1;
}

int RunIgnore(const QStringList& args)
{
    if (args.isEmpty())
        return UsageError(QStringLiteral("ignore: list, add ADDRESS or remove ADDRESS"));
    const QString action = args.first();
    const bool change = action == QLatin1String("add") || action == QLatin1String("remove");
    if (action != QLatin1String("list") && !change)
        return UsageError(QStringLiteral("ignore: unknown action '%1'").arg(action));
    if (args.size() != (change ? 2 : 1))
        return UsageError(change ? QStringLiteral("ignore %1: one ADDRESS expected").arg(action)
                                 : QStringLiteral("ignore list: no argument expected"));
    std::optional<quint32> address;
    if (change) {
        address = ParseAddress(args.at(1));
        if (!address)
            return UsageError(QStringLiteral("'%1' is not an IPv4 address (a.b.c.d)").arg(args.at(1)));
    }

    CIpIgnoreList list;
    QString error;
    // A damaged file is reported and left alone: rewriting it would lose
    // whatever it still holds.
    if (!list.Load(&error) && !error.isEmpty())
        return Fail(error + (change ? QStringLiteral(" (nothing changed)") : QString()));

    if (action == QLatin1String("list")) {
        for (const quint32 a : list.Copy())
            std::printf("%s\n", qPrintable(FormatAddress(a)));
        return 0;
    }
    if (action == QLatin1String("add")) {
        if (!list.AddIgnoredAddress(*address))
            return Fail(list.LastError());
        return 0;
    }
    if (!list.RemoveIgnoredAddress(*address)) {
        if (!list.LastError().isEmpty())
            return Fail(list.LastError());
        return Fail(QStringLiteral("%1 is not in the ignore list").arg(FormatAddress(*address)));
    }
    return 0;
}

Registration reg{"ignore", "ignore list|add|remove ADDRESS", "the IP ignore list (ipignore.dat)", &RunIgnore};

}  // namespace
}  // namespace vantrel::cli
