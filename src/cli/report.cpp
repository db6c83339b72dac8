// vantrelctl report [--no-open]: the speed report, "Clearpace.htm" and
// "Graph.jpg", written into the current directory and opened in the browser
// the way the desktop opens a file (xdg-open). A page that could not be
// written or opened, or a path that could not be printed, exits 1.
#include "cli/CliOutput.h"
#include "cli/Subcommand.h"
#include "core/Strings.h"
#include "tools/speedtest/ClearpaceReport.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vantrel::cli {

namespace {

// xdg-open returns once the page was handed over: at once for a desktop
// that opens it in a running browser, or when a browser that it started in
// the foreground ends. A handler still running after this long has opened
// the page and is left to run.
constexpr auto kOpenWait = std::chrono::seconds(10);

// Opens `path` with xdg-open; false and the reason when it could not.
bool OpenWithDesktop(const QString& path, QString* why)
{
    const QByteArray file = QFile::encodeName(path);
    char program[] = "xdg-open";
    char* const argv[] = {program, const_cast<char*>(file.constData()), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its messages are not ours: a failure is told by its exit status.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *why = QStringLiteral("xdg-open could not be run: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kOpenWait;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return true;
            // xdg-open's own statuses: 3 no program found, 4 the program failed.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
                *why = QStringLiteral("no program to open it was found");
            else if (WIFEXITED(status))
                *why = QStringLiteral("xdg-open failed with status %1").arg(WEXITSTATUS(status));
            else
                *why = QStringLiteral("xdg-open ended abnormally");
            return false;
        }
        if (done < 0 && errno != EINTR) {
            *why = QStringLiteral("xdg-open: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int RunReport(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool open = !TakeFlag(args, QStringLiteral("--no-open"));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("report: unexpected argument '%1'").arg(args.first()));
    PlainMessages();

    const ReportOutcome outcome = WriteClearpaceReport();
    switch (outcome.result) {
    case ReportResult::TooFew:
        PrintError(strings::Load(strings::IDS_REPORT_TOO_FEW).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return 1;
    case ReportResult::HistoryUnreadable:
        PrintError(QString::fromLatin1(strings::kReportHistoryUnreadable)
                       .arg(outcome.error)
                       .replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return 1;
    case ReportResult::PageFailed:
        PrintError(QStringLiteral("The report could not be written: %1.").arg(outcome.error));
        return 1;
    case ReportResult::Written:
        break;
    }
    if (!outcome.graphError.isEmpty())
        PrintError(QStringLiteral("The graph was not written: %1.").arg(outcome.graphError));
    const QString page = QDir::current().absoluteFilePath(QString::fromLatin1(kReportPageFile));
    std::printf("%s\n", qPrintable(page));
    int status = 0;
    QString why;
    if (open && !OpenWithDesktop(page, &why)) {
        PrintError(QStringLiteral("%1 could not be opened: %2.").arg(page, why));
        status = 1;
    }
    return FinishOutput(status);
}

const Registration registration{"report", "report [--no-open]",
                                "writes the HTML report and its graph and opens it", &RunReport};

}  // namespace

}  // namespace vantrel::cli
