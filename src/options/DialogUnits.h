#pragma once
// Dialog units of the pages' 8-point dialog font: 4 units across are 6
// pixels and 8 units down are 13 pixels at 96 dpi, so a 200 x 163 page is
// 300 x 265 pixels.
#include <QRect>

namespace vantrel::dlu {

constexpr int Across(int units)
{
    return (units * 6 + 2) / 4;
}

constexpr int Down(int units)
{
    return (units * 13 + 4) / 8;
}

inline QRect Rect(int x, int y, int w, int h)
{
    return {Across(x), Down(y), Across(w), Down(h)};
}

// Every page of the sheet: 200 x 163 units.
inline constexpr int kPageWidth = 200;
inline constexpr int kPageHeight = 163;

}  // namespace vantrel::dlu
