#pragma once
// The main window's stored placement, "Settings"/"WinPos": 44 bytes laid out as
// the Windows WINDOWPLACEMENT record, eleven little-endian 32-bit integers:
//
//   offset  0  length          44
//   offset  4  flags           0
//   offset  8  showCmd         0 hidden, 1 normal, 5 shown
//   offset 12  ptMinPosition   x, y  (-1, -1: not used)
//   offset 20  ptMaxPosition   x, y  (-1, -1: not used)
//   offset 28  rcNormalPosition left, top, right, bottom (screen pixels)
//
// Example: a 184 x 425 window at (40, 30), shown:
//   2c000000 00000000 01000000 ffffffff ffffffff ffffffff ffffffff
//   28000000 1e000000 e0000000 c7010000
#include <QByteArray>
#include <QList>
#include <QRect>

#include <cstdint>
#include <optional>

namespace vantrel {

struct WindowPlacement {
    static constexpr int kSize = 44;
    static constexpr std::int32_t kShowHide = 0;
    static constexpr std::int32_t kShowNormal = 1;
    static constexpr std::int32_t kShow = 5;

    std::int32_t flags = 0;
    std::int32_t showCmd = kShowNormal;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    QRect normal;  // left, top, right, bottom as stored (QRect keeps right inclusive: see .cpp)

    QByteArray Encode() const;
    // Any other length than 44 bytes, or a length field that is not 44, is no
    // placement at all.
    static std::optional<WindowPlacement> Decode(const QByteArray& bytes);
};

// Where a restored window goes: the stored top-left corner, moved just enough
// to put the whole window on the available screen area (as the system does
// when it applies a stored placement). A window larger than the area keeps
// its left/top edge on the area.
QPoint PlaceOnScreen(QPoint storedTopLeft, QSize windowSize, const QRect& available);

// One screen as the placement sees it. Qt lays a scaled screen out with its
// top-left corner at its device-pixel position and its size divided by the
// scale, so a point inside it maps to device pixels as
// origin + (point - origin) x scale.
struct ScreenArea {
    QRect geometry;   // Qt's coordinates (logical pixels)
    QRect available;  // the part not taken by panels, logical pixels
    qreal scale = 1;  // device pixels per logical pixel
};

// Device pixels, the unit of "WinPos" (as it was stored before the monitor
// followed the screen's scale), from Qt's coordinates on `screen`, and back.
QPoint ToDevicePixels(QPoint logical, const ScreenArea& screen);
QPoint FromDevicePixels(QPoint device, const ScreenArea& screen);

// Where a window of `logicalSize` goes whose stored top-left corner is
// `storedTopLeft` (device pixels), among `screens` (logical): in Qt's
// coordinates. A window that lies wholly on the screens' available areas
// (also across two of them) stays where it was stored. Otherwise it goes to
// the screen that holds its corner, else the one that holds most of it, else
// the nearest one (a screen that is gone), and is moved just enough to lie
// wholly on that screen's available area. Empty `screens`: the corner as
// stored.
QPoint PlaceOnScreens(QPoint storedTopLeft, QSize logicalSize, const QList<ScreenArea>& screens);

}  // namespace vantrel
