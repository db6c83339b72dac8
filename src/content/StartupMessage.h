#pragma once
// A start-up message from the content server, shown once per message number:
//
//   1. already in "Messages"/<number>: nothing at all;
//   2. the view report, GET "/vw_msg.asp?msg=<number>&oem=<oem>", posted;
//   3. the dialog, at once;
//   4. closed through Website (or Enter on a message with a link): the click
//      report, GET "/clk_msg.asp?msg=<number>&oem=<oem>", posted;
//   5. "Messages"/<number> = 1, only now: a message whose dialog was still open
//      when the program ended comes again at the next start.
//
// The reports are handed to sendReport (a MessageReporter), which sends them
// on a thread of its own: nothing here waits on the network. Their answers
// are not read and their failure changes nothing.
#include <QString>

#include <functional>

namespace vantrel {

enum class MessageDialogResult {
    Ok,         // Website, or Enter on a message with a link
    Cancel,     // Close, Escape, the window's close button
    Abandoned,  // the program ended while the dialog was open
};

struct StartupMessageServices {
    // The OEM number, read afresh for each report (the main window's
    // ReadOemFile, which also resets the link buttons from the file).
    std::function<int()> readOem;
    // Shows the dialog modally with the text as received and the link.
    std::function<MessageDialogResult(const QString& text, const QString& link)> runDialog;
    // Sends a report URL without waiting for it (MessageReporter::Post).
    std::function<void(const QString& url)> sendReport;
};

// Handles one message as above; returns when it has been dealt with.
void HandleStartupMessage(int id, const QString& link, const QString& text,
                          const StartupMessageServices& services);

}  // namespace vantrel
