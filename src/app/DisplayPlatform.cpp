/*
 * Picks Qt's display platform from the environment before the application object exists, and
 * afterwards tells whether the monitor ended up as a native Wayland client.
 */
#include "app/DisplayPlatform.h"

#include <QGuiApplication>

namespace vantrel {

QString ChooseDisplayPlatform(const QString& qpaPlatform, const QString& display,
                              const QString& waylandDisplay)
{
    if (!qpaPlatform.isEmpty())
        return {};
    // X is checked first, so when both DISPLAY and WAYLAND_DISPLAY are set, as under Xwayland, xcb
    // is chosen.
    if (!display.isEmpty())
        return QStringLiteral("xcb");
    if (!waylandDisplay.isEmpty())
        return QStringLiteral("wayland");
    return {};
}

void ChooseDisplayPlatform()
{
    const QString platform = ChooseDisplayPlatform(qEnvironmentVariable("QT_QPA_PLATFORM"),
                                                   qEnvironmentVariable("DISPLAY"),
                                                   qEnvironmentVariable("WAYLAND_DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toLatin1());
}

bool IsNativeWayland()
{
    // startsWith also matches Qt's Wayland variants such as wayland-egl.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void ReportDisplayPlatform()
{
    if (IsNativeWayland())
        qInfo("vantrel: running as a Wayland window without an X display: the compositor "
              "decides where the monitor goes and whether it stays on top; dragging asks "
              "the compositor to move it");
}

}  // namespace vantrel
