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

// The dots per inch (x, y) the panels' text is made for: the primary screen's
// logical dots per inch as Qt reports them, but never fewer than 96, the skin
// bitmaps' own; 96 where there is no screen (vantrelctl, offscreen tests).
// Where Qt rounds a fractional scale up to a whole one (144 dpi: 1.5 to 2),
// it draws the skin at the whole factor but lowers the logical dpi to match
// (144 / 2 = 72), and fonts made for that dpi would come out at 1.5 times
// their size in fields drawn at twice theirs: small and high in the field.
// Made for 96, text inside the skin scales by the skin's own factor.
struct ScreenDpi {
    int x = 96;
    int y = 96;
};
ScreenDpi PrimaryScreenDpi();

// The panel text font: face string 118 ("Arial"), 8 points by the rule above,
// weight 400.
QFont MakePanelFont(ScreenDpi dpi);

}  // namespace vantrel
