#pragma once
// The program's help: one HTML page per context, shipped in the program folder.
#include <QString>

namespace vantrel {

// The page for a context number (2: the monitor, 4: the options' General
// page): <program folder>/help/context-<n>.html.
QString HelpPagePath(int context);

// Opens that page with the desktop's handler. False when it does not exist
// or could not be handed to the desktop.
bool OpenHelp(int context);

}  // namespace vantrel
