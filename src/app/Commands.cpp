/*
 * Turns a menu's chosen actions into calls that carry each action's integer id.
 */
#include "app/Commands.h"

#include <QAction>
#include <QMenu>

namespace vantrel {

void RouteMenuCommands(QMenu* menu, std::function<void(int)> onCommand)
{
    QObject::connect(menu, &QMenu::triggered, menu, [onCommand](QAction* action) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        // Skips actions whose data is not a nonzero integer.
        if (ok && id != 0 && onCommand)
            onCommand(id);
    });
}

}  // namespace vantrel
