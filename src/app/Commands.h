#pragma once
// The monitor's commands beyond menu 122 itself (skin/SkinMenu.h builds the
// menu and holds the ids): routing a menu's choices to a handler, and the
// program's help pages.
#include "skin/SkinMenu.h"

#include <QString>

#include <functional>

class QMenu;

namespace vantrel {

// Calls onCommand(id) for each entry chosen from `menu` (a menu from
// BuildContextMenu, whose actions carry their ids as data).
void RouteMenuCommands(QMenu* menu, std::function<void(int)> onCommand);

// The program's help page for a context number (2: the monitor, 4: the
// options' General page): <program folder>/help/context-<n>.html.
QString HelpPagePath(int context);

// Opens that page with the desktop's handler. False when it does not exist
// or could not be handed to the desktop.
bool OpenHelp(int context);

}  // namespace vantrel
