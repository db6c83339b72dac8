#pragma once
// Where one image button finds its pictures in its button strip. A strip holds
// the buttons of one panel side by side; each button owns a column as wide as
// itself: row 0 the normal picture, row 1 the highlighted one, row 3 the
// disabled one (row 2, pressed, is never shown).
#include <QPoint>
#include <QSize>

namespace vantrel {

struct SkinButtonGeometry {
    int cx = 0;  // pixels: the button's size, which is its window's size
    int cy = 0;
    QPoint normal;
    QPoint highlighted;
    QPoint pressed;
    QPoint disabled;

    // The one rule every button follows: a w x h button whose column starts
    // at x has its rows at y = 0, h, 2h and 3h.
    static constexpr SkinButtonGeometry Column(int x, int w, int h)
    {
        return SkinButtonGeometry{w, h, QPoint(x, 0), QPoint(x, h), QPoint(x, 2 * h),
                                  QPoint(x, 3 * h)};
    }
    QSize Size() const { return QSize(cx, cy); }
};

}  // namespace vantrel
