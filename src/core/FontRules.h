#pragma once
// The point-font rules of the two fonts. A font is described in tenths of a
// point; on a screen of more than 100 logical pixels per inch (horizontally) the
// program asks for 8/10 of the size, so large-font screens keep the skin's
// layout. The character height in pixels is then dpiY x tenths / 720 (integer
// division), as a point font created against a screen device.
#include <QFont>
#include <QString>

namespace vantrel {

// Tenths of a point for a font of `points` points on a screen of `dpiX`.
constexpr int FontTenths(int points, int dpiX)
{
    return dpiX > 100 ? points * 8 : points * 10;
}

// Character height in pixels of a point font of `tenths` on a screen of `dpiY`.
constexpr int PointFontPixelHeight(int tenths, int dpiY)
{
    return dpiY * tenths / 720;
}

// A font with the given face, weight (100..900 as on Windows: 400 normal, 800
// extra bold) and pixel height.
QFont MakePixelFont(const QString& face, int windowsWeight, int pixelHeight);

// The screen's logical dots per inch (x, y) as Qt reports them for the primary
// screen; 96 where there is no screen (vantrelctl, offscreen tests).
struct ScreenDpi {
    int x = 96;
    int y = 96;
};
ScreenDpi PrimaryScreenDpi();

// The panel text font: face string 118 ("Arial"), 8 points by the rule above,
// weight 400.
QFont MakePanelFont(ScreenDpi dpi);

}  // namespace vantrel
