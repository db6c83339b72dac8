#include "options/WindowOnTop.h"

#include <QWidget>
#include <QWindow>

namespace vantrel {

bool IsAlwaysOnTop(const QWidget* window)
{
    return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void SetAlwaysOnTop(QWidget* window, bool onTop)
{
    if (!window || IsAlwaysOnTop(window) == onTop)
        return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    window->overrideWindowFlags(flags);
    // A window not created yet takes the flags when it is.
    if (QWindow* native = window->windowHandle())
        native->setFlags(flags);
}

}  // namespace vantrel
