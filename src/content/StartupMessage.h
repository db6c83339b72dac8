#pragma once
// A start-up message from the content server, shown once per message number:
//
//   1. already in "Messages"/<number>: nothing at all;
//   2. the view report, GET "/vw_msg.asp?msg=<number>&oem=<oem>";
//   3. the dialog;
//   4. closed through Website (or Enter): the click report,
//      GET "/clk_msg.asp?msg=<number>&oem=<oem>";
//   5. "Messages"/<number> = 1, only now: a message whose dialog was still open
//      when the program ended comes again at the next start.
//
// The reports go with the application title as agent and the system's proxy
// settings; their answers are not read and their failure changes nothing.
#include <QString>

#include <functional>

namespace vantrel {

enum class MessageDialogResult {
    Ok,         // Website or Enter
    Cancel,     // Close, Escape, the window's close button
    Abandoned,  // the program ended while the dialog was open
};

struct StartupMessageServices {
    // The OEM number, read afresh for each report (the main window's
    // ReadOemFile, which also resets the link buttons from the file).
    std::function<int()> readOem;
    // Shows the dialog modally with the text as received and the link.
    std::function<MessageDialogResult(const QString& text, const QString& link)> runDialog;
};

// Handles one message as above; returns when it has been dealt with.
void HandleStartupMessage(int id, const QString& link, const QString& text,
                          const StartupMessageServices& services);

}  // namespace vantrel
