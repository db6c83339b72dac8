// vantrelctl whois DOMAIN [--server HOST[:PORT]]: the WhoIs answer for a
// domain as typed (no reduction to two labels), as the dialog shows it.
#include "cli/Subcommand.h"
#include "tools/whois/WhoIsQuery.h"

#include <cstdio>
#include <optional>

namespace vantrel::cli {
namespace {

int RunWhoIs(const QStringList& arguments)
{
    QStringList args = arguments;
    const QString server = TakeOption(args, QStringLiteral("--server"));
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return UsageError(QStringLiteral("whois: give one DOMAIN (and --server HOST[:PORT])"));

    const WhoIsResult result = LookUpWhoIs(
        args.first(), nullptr, server.isEmpty() ? std::nullopt : std::optional<QString>(server));
    // The dialog's CR LF line ends are for its edit box; a terminal takes LF.
    QString text = result.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!result.answered) {
        std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(text));
        return 1;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (!bytes.endsWith('\n'))
        std::fputc('\n', stdout);
    return 0;
}

const Registration registration{"whois", "whois DOMAIN [--server HOST[:PORT]]",
                                "the WhoIs answer, as the dialog shows it", &RunWhoIs};

}  // namespace
}  // namespace vantrel::cli
