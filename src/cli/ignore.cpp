// vantrelctl ignore: the IP ignore list that the monitor reads, in the current
// directory's "ipignore.dat" and, for IPv6 addresses, "ipignore6.dat" (with
// --data-folder, the monitor's data folder). Changes are made under the
// file's lock, so several at once all land, and a running monitor takes them
// up. An address is listed once: adding a listed one changes nothing, and
// removing one takes out every copy a file may hold.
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
    std::optional<IpAddr> address;
    if (change) {
        address = ParseIp(args.at(1));
        if (!address)
            return UsageError(
                QStringLiteral("'%1' is not an IP address (a.b.c.d, or IPv6 such as 2001:db8::1)").arg(args.at(1)));
    }

    CIpIgnoreList list;
    QString error;
    // A damaged file is reported and left alone: rewriting it would lose
    // whatever it still holds.
    if (!list.Load(&error) && !error.isEmpty())
        return Fail(error + (change ? QStringLiteral(" (nothing changed)") : QString()));

    if (action == QLatin1String("list")) {
        for (const IpAddr& a : list.CopyAll())
            std::printf("%s\n", qPrintable(FormatIp(a)));
        return FinishOutput(0);
    }
    const QString text = FormatIp(*address);
    if (action == QLatin1String("add")) {
        switch (list.Add(*address, false)) {
        case CIpIgnoreList::Outcome::Changed:
            return 0;
        case CIpIgnoreList::Outcome::AlreadyListed:
            // Nothing to do is no failure: the address is ignored, as asked.
            std::printf("%s is already in the ignore list\n", qPrintable(text));
            return FinishOutput(0);
        default:
            return Fail(list.LastError());
        }
    }
    switch (list.Remove(*address, true)) {
    case CIpIgnoreList::Outcome::Changed:
        return 0;
    case CIpIgnoreList::Outcome::NotListed:
        if (!list.LastError().isEmpty())
            return Fail(list.LastError());
        return Fail(QStringLiteral("%1 is not in the ignore list").arg(text));
    default:
        return Fail(list.LastError());
    }
}

Registration reg{"ignore", "ignore list|add|remove ADDRESS",
                 "the IP ignore list (ipignore.dat, ipignore6.dat)", &RunIgnore};

}  // namespace
}  // namespace vantrel::cli
