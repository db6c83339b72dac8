#pragma once
// The monitor's commands beyond menu 122 itself (skin/SkinMenu.h builds the
// menu and holds the ids): routing a menu's choices to a handler. The help
// pages are in core/HelpPages.h.
#include "core/HelpPages.h"
#include "skin/SkinMenu.h"

#include <QString>

#include <functional>

class QMenu;

namespace vantrel {

// Calls onCommand(id) for each entry chosen from `menu` (a menu from
// BuildContextMenu, whose actions carry their ids as data).
void RouteMenuCommands(QMenu* menu, std::function<void(int)> onCommand);

}  // namespace vantrel
