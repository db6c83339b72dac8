#pragma once
// Standard output and error of the subcommands that write results and files
// (speedtest, report): a result that cannot be written is a failure, and the
// messages on standard error are sentences without logging categories.
#include <QByteArray>
#include <QString>

namespace vantrel::cli {

// Standard output was closed when the program started. It is then held open
// on /dev/null from before main(), so that no file the program opens takes
// descriptor 1 and receives what was meant for the output.
bool StdoutWasClosed();

// Flushes standard output. When the output could not be written (closed,
// a full disk, /dev/full), says so on standard error and returns 1 in place
// of a status of 0; any other status is returned unchanged.
int FinishOutput(int status);

// From here on, the program's log messages reach standard error as
// "vantrelctl: <message>", without their category, and debug messages only
// when QT_LOGGING_RULES asks for them.
void PlainMessages();

// "vantrelctl: <text>" on standard error.
void PrintError(const QString& text);

// What a --json command prints on standard output when it fails, so that a
// script reading it gets an object either way: {"outcome": "failed",
// "reason": "<text>"} (the outcome as given), on one line.
void PrintFailureJson(const QString& reason, const char* outcome = "failed");

// `text` as a JSON string, quotes included.
QByteArray JsonString(const QString& text);

}  // namespace vantrel::cli
