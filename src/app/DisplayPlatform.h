#pragma once
// Which display server the monitor talks to. It places itself, stays on top
// and shapes its outline, which only X lets a client do: where an X display is
// reachable (also Xwayland inside a Wayland session) it uses Qt's xcb
// platform. Without one it runs as an ordinary Wayland window, whose place
// and stacking are the compositor's. The user's QT_QPA_PLATFORM always wins.
#include <QString>

namespace vantrel {

// The platform to ask Qt for: empty to leave Qt's own choice (the user set
// one, or there is no display at all and Qt says so itself).
QString ChooseDisplayPlatform(const QString& qpaPlatform, const QString& display,
                              const QString& waylandDisplay);

// Applies the choice to this process's environment (before the application
// object exists).
void ChooseDisplayPlatform();

// True when the application runs as a native Wayland client (after the
// application object exists).
bool IsNativeWayland();

// Says once, on standard error, what a native Wayland window cannot do.
void ReportDisplayPlatform();

}  // namespace vantrel
