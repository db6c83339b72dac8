/*
 * Makes the panel font from the screen's dots per inch. The dots per inch turn 8 points into
 * tenths and then into a pixel height, and a pixel-sized font is built from that height.
 */
#include "core/FontRules.h"

#include "core/Strings.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vantrel {

QFont MakePixelFont(const QString& face, int windowsWeight, int pixelHeight)
{
    QFont f(face);
    f.setPixelSize(pixelHeight > 0 ? pixelHeight : 1);
    // Windows weights run 100..900 like CSS; Qt 6 uses the same scale.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(windowsWeight, 100, 900)));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

ScreenDpi PrimaryScreenDpi()
{
    ScreenDpi d;
    // Without a QGuiApplication there are no screens to ask, so the 96 defaults stay.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return d;
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        d.x = std::max(96, static_cast<int>(std::lround(s->logicalDotsPerInchX())));
        d.y = std::max(96, static_cast<int>(std::lround(s->logicalDotsPerInchY())));
    }
    return d;
}

QFont MakePanelFont(ScreenDpi dpi)
{
    // At 96 dpi this gives 80 tenths and 96 x 80 / 720 = 10 pixels; at 120 dpi it gives 64 tenths
    // and 120 x 64 / 720 = 10 pixels.
    return MakePixelFont(strings::Load(strings::IDS_PANEL_FONT_FACE), 400,
                         PointFontPixelHeight(FontTenths(8, dpi.x), dpi.y));
}

}  // namespace vantrel
