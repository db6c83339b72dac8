// vantrelctl report [--no-open]: the speed report, "Clearpace.htm" and
// "Graph.jpg", written into the current directory and opened in the browser.
#include "cli/Subcommand.h"
#include "core/Strings.h"
#include "platform/Shell.h"
#include "tools/speedtest/ClearpaceReport.h"

#include <QDir>

#include <cstdio>

namespace vantrel::cli {

namespace {

int RunReport(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool open = !TakeFlag(args, QStringLiteral("--no-open"));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("report: unexpected argument '%1'").arg(args.first()));

    const ReportOutcome outcome = WriteClearpaceReport();
    switch (outcome.result) {
    case ReportResult::TooFew:
        std::fprintf(stderr, "vantrelctl: %s\n",
                     qPrintable(strings::Load(strings::IDS_REPORT_TOO_FEW).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return 1;
    case ReportResult::PageFailed:
        std::fprintf(stderr, "vantrelctl: report: %s\n", qPrintable(outcome.error));
        return 1;
    case ReportResult::Written:
        break;
    }
    if (!outcome.graphError.isEmpty())
        std::fprintf(stderr, "vantrelctl: report: the graph was not written: %s\n",
                     qPrintable(outcome.graphError));
    const QString page = QDir::current().absoluteFilePath(QString::fromLatin1(kReportPageFile));
    std::printf("%s\n", qPrintable(page));
    if (open && !Shell().OpenLocalFile(page))
        std::fprintf(stderr, "vantrelctl: report: %s could not be opened\n", qPrintable(page));
    return 0;
}

const Registration registration{"report", "report [--no-open]",
                                "writes the HTML report and its graph", &RunReport};

}  // namespace

}  // namespace vantrel::cli
