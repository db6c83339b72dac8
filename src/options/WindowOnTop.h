#pragma once
// The main window's always-on-top state, changed while it is on screen.
class QWidget;

namespace vantrel {

bool IsAlwaysOnTop(const QWidget* window);

// Puts the window into or out of the always-on-top layer at once, without
// moving, resizing, activating or re-creating it: QWidget::setWindowFlags
// would destroy and re-create a visible native window (hiding it until the
// next show()), so the widget's flags are only recorded and the change goes
// to the existing native window, which on X11 asks the window manager for
// _NET_WM_STATE_ABOVE.
void SetAlwaysOnTop(QWidget* window, bool onTop);

}  // namespace vantrel
