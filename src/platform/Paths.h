#pragma once
// Where the program's files lie.
#include <QString>

namespace vantrel {

// The program folder: the executable's folder in the build tree, or
// <prefix>/share/vantrel when installed (a "share/vantrel" folder beside the
// "bin" folder that holds the executable, or two levels above the
// "libexec/vantrel" folder of vantrelctl's helpers). It holds "OEM.ID", the help and is
// the default skin folder. VANTREL_PROGRAM_FOLDER overrides it (tests).
QString ProgramFolder();

// $XDG_DATA_HOME/vantrel (default ~/.local/share/vantrel), created if needed.
// Returns an empty string when it cannot be made.
QString EnsureDataFolder();

// The data folder's path, without creating it.
QString DataFolderPath();

// What --data-folder does for the monitor and vantrelctl alike: creates the
// data folder if needed and makes it the current directory. False, with a
// message naming the folder and the reason, when that fails.
bool EnterDataFolder(QString* error);

}  // namespace vantrel
