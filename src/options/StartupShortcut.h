#pragma once
// "Load at Startup": the program's entry in the user's autostart folder, an XDG
// desktop entry that desktops start at log-in
// (https://specifications.freedesktop.org/autostart-spec/).
#include <QString>

namespace vantrel {

// $XDG_CONFIG_HOME/autostart/vantrel.desktop (default ~/.config/autostart).
// Empty when no home folder can be found.
QString GetStartupShortcutPath();

// The entry's text: it starts `executable` in the data folder (--data-folder).
QString StartupShortcutText(const QString& executable);

// Writes the entry at `path` (replacing it atomically), creating the folder.
// False when it cannot be written; an existing entry is then unchanged.
bool CreateStartupShortcut(const QString& path, const QString& executable);

// Quotes an argument for the Exec key of a desktop entry: inside double
// quotes, `"`, backquote, `$` and `\` are escaped with a backslash, and then
// every backslash is doubled once more by the file format's string escaping.
QString QuoteExecArgument(const QString& argument);

}  // namespace vantrel
