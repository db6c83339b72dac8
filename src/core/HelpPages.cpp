/*
 * Maps a help context to its page under the program folder and opens it.
 */
#include "core/HelpPages.h"

#include "platform/Paths.h"
#include "platform/Shell.h"

#include <QFileInfo>

namespace vantrel {

QString HelpPagePath(int context)
{
    return ProgramFolder() + QStringLiteral("/help/context-%1.html").arg(context);
}

bool OpenHelp(int context)
{
    const QString page = HelpPagePath(context);
    // A missing page fails here, before the shell is asked.
    if (!QFileInfo(page).isFile())
        return false;
    return Shell().OpenLocalFile(page);
}

}  // namespace vantrel
