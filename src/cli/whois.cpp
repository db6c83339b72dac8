// vantrelctl whois DOMAIN [--server HOST[:PORT]]: the WhoIs answer for a
// domain as typed (no reduction to the registrable domain), as the dialog
// shows it. Whatever came goes to standard output, with every control
// character but line feed and tab replaced (a server's answer must not drive
// the terminal); an answer cut short, an empty one, a referral whose second
// query failed and a query that could not run are failures, told on standard
// error with exit status 1.
#include "cli/Subcommand.h"
#include "core/TerminalText.h"
#include "tools/whois/WhoIsQuery.h"

#include <cstdio>
#include <optional>

namespace vantrel::cli {
namespace {

// The dialog's CR LF line ends are for its edit box; a terminal takes LF.
QString ForTerminal(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return SanitizeForTerminal(text);
}

int RunWhoIs(const QStringList& arguments)
{
    QStringList args = arguments;
    const QString server = TakeOption(args, QStringLiteral("--server"));
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return UsageError(QStringLiteral("whois: give one DOMAIN (and --server HOST[:PORT])"));

    const WhoIsResult result = LookUpWhoIs(
        args.first(), nullptr, server.isEmpty() ? std::nullopt : std::optional<QString>(server));
    const QByteArray bytes = ForTerminal(result.answer).toUtf8();
    if (!bytes.isEmpty()) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (!bytes.endsWith('\n'))
            std::fputc('\n', stdout);
    }
    if (!result.failure.isEmpty()) {
        std::fflush(stdout);
        // One line: the failure may hold a referral's handle, which is the
        // server's text.
        std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(SanitizeLineForTerminal(result.failure)));
        return FinishOutput(1);
    }
    return FinishOutput(0);
}

const Registration registration{"whois", "whois DOMAIN [--server HOST[:PORT]]",
                                "the WhoIs answer, as the dialog shows it", &RunWhoIs};

}  // namespace
}  // namespace vantrel::cli
