#include "app/Commands.h"

#include "platform/Paths.h"
#include "platform/Shell.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace vantrel {

void RouteMenuCommands(QMenu* menu, std::function<void(int)> onCommand)
{
    QObject::connect(menu, &QMenu::triggered, menu, [onCommand](QAction* action) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (ok && id != 0 && onCommand)
            onCommand(id);
    });
}

QString HelpPagePath(int context)
{
    return ProgramFolder() + QStringLiteral("/help/context-%1.html").arg(context);
}

bool OpenHelp(int context)
{
    const QString page = HelpPagePath(context);
    if (!QFileInfo(page).isFile())
        return false;
    return Shell().OpenLocalFile(page);
}

}  // namespace vantrel
