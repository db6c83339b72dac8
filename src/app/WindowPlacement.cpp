/*
 * Reads and writes the 44-byte placement record as eleven little-endian 32-bit fields through Put
 * and Get, and turns a stored device-pixel top-left corner into a position in Qt's coordinates on
 * the current screens. PlaceOnScreens converts every screen's whole and available area into device
 * pixels using that screen's own scale. It then keeps the corner when the window lies wholly on
 * the union of available areas, or picks one screen and clamps the window onto it with
 * PlaceOnScreen. FromDevicePixels maps the result back using the chosen screen's scale.
 */
#include "app/WindowPlacement.h"

#include <QRegion>
#include <QtEndian>

#include <cmath>
#include <limits>

#include <algorithm>

namespace vantrel {
namespace {

// Writes `v` at byte offset `at`; the caller must have at least at + 4 bytes, which Encode's kSize
// buffer gives for every offset up to 40.
void Put(QByteArray& out, int at, std::int32_t v)
{
    qToLittleEndian<std::int32_t>(v, out.data() + at);
}

std::int32_t Get(const QByteArray& in, int at)
{
    return qFromLittleEndian<std::int32_t>(in.constData() + at);
}

}  // namespace

QByteArray WindowPlacement::Encode() const
{
    QByteArray out(kSize, '\0');
    // The length field is kSize itself, which Decode requires before it reads anything else.
    Put(out, 0, kSize);
    Put(out, 4, flags);
    Put(out, 8, showCmd);
    Put(out, 12, minPosition.x());
    Put(out, 16, minPosition.y());
    Put(out, 20, maxPosition.x());
    Put(out, 24, maxPosition.y());
    // A Windows RECT's right and bottom lie one past the last pixel.
    Put(out, 28, normal.left());
    Put(out, 32, normal.top());
    // Right and bottom are stored one past the last pixel: a 184 x 425 window at (40, 30) gives
    // right 40 + 184 = 224 and bottom 30 + 425 = 455.
    Put(out, 36, normal.left() + normal.width());
    Put(out, 40, normal.top() + normal.height());
    return out;
}

std::optional<WindowPlacement> WindowPlacement::Decode(const QByteArray& bytes)
{
    // The size check comes first, so Get never reads past the end of a short array.
    if (bytes.size() != kSize || Get(bytes, 0) != kSize)
        return std::nullopt;
    WindowPlacement p;
    p.flags = Get(bytes, 4);
    p.showCmd = Get(bytes, 8);
    p.minPosition = QPoint(Get(bytes, 12), Get(bytes, 16));
    p.maxPosition = QPoint(Get(bytes, 20), Get(bytes, 24));
    // Widened to 64 bits so right - left cannot overflow, even with right at INT32_MAX and left at
    // INT32_MIN.
    const std::int64_t left = Get(bytes, 28);
    const std::int64_t top = Get(bytes, 32);
    const std::int64_t right = Get(bytes, 36);
    const std::int64_t bottom = Get(bytes, 40);
    // Only the corner is used by the caller (the size comes from the panels);
    // a rectangle turned inside out still gives a usable corner.
    const auto w = static_cast<int>(std::clamp<std::int64_t>(right - left, 0, 1 << 20));
    const auto h = static_cast<int>(std::clamp<std::int64_t>(bottom - top, 0, 1 << 20));
    p.normal = QRect(static_cast<int>(left), static_cast<int>(top), w, h);
    return p;
}

QPoint PlaceOnScreen(QPoint storedTopLeft, QSize windowSize, const QRect& available)
{
    // An invalid (empty) area gives nothing to fit into, so the corner stays as stored.
    if (!available.isValid())
        return storedTopLeft;
    // The value is lowered to hi first and then raised to lo, so lo wins when the window is larger
    // than the area. For example, lo 0, extent 1000, size 1200 and pos 50 give hi -200, then pos
    // -200, then 0.
    auto fit = [](long long pos, long long size, long long lo, long long extent) {
        const long long hi = lo + extent - size;  // the last position that shows it whole
        if (pos > hi)
            pos = hi;
        if (pos < lo)
            pos = lo;
        return static_cast<int>(pos);
    };
    return {fit(storedTopLeft.x(), windowSize.width(), available.left(), available.width()),
            fit(storedTopLeft.y(), windowSize.height(), available.top(), available.height())};
}

namespace {

// The corner is scaled about the screen's own origin and the size is scaled and rounded, matching
// how Qt lays out a scaled screen.
QRect DeviceRect(const QRect& logical, const ScreenArea& screen)
{
    const QPoint topLeft = ToDevicePixels(logical.topLeft(), screen);
    return QRect(topLeft, QSize(static_cast<int>(std::lround(logical.width() * screen.scale)),
                                static_cast<int>(std::lround(logical.height() * screen.scale))));
}

QSize DeviceSize(QSize logical, const ScreenArea& screen)
{
    return {static_cast<int>(std::lround(logical.width() * screen.scale)),
            static_cast<int>(std::lround(logical.height() * screen.scale))};
}

// Squared distance from `p` to the nearest pixel of `r`.
long long DistanceSquared(QPoint p, const QRect& r)
{
    // QRect's right() and bottom() are the last pixels, so a point just past them is 1 away.
    const long long dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const long long dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

}  // namespace

QPoint ToDevicePixels(QPoint logical, const ScreenArea& screen)
{
    const QPoint origin = screen.geometry.topLeft();
    // For a screen at (1920, 0) with scale 2, the logical point (2020, 100) becomes (1920, 0) +
    // (100, 100) x 2 = (2120, 200).
    const QPointF offset = QPointF(logical - origin) * screen.scale;
    return origin + offset.toPoint();
}

QPoint FromDevicePixels(QPoint device, const ScreenArea& screen)
{
    const QPoint origin = screen.geometry.topLeft();
    // A zero or negative scale is treated as 1, so the division never divides by zero.
    const qreal scale = screen.scale > 0 ? screen.scale : 1;
    const QPointF offset = QPointF(device - origin) / scale;
    return origin + offset.toPoint();
}

QPoint PlaceOnScreens(QPoint storedTopLeft, QSize logicalSize, const QList<ScreenArea>& screens)
{
    if (screens.isEmpty())
        return storedTopLeft;
    // Everything in device pixels, where the stored corner is.
    QList<QRect> whole;
    // A union, so a window spread across two screens' available areas still counts as lying wholly
    // on them.
    QRegion available;
    for (const ScreenArea& s : screens) {
        whole.append(DeviceRect(s.geometry, s));
        available += DeviceRect(s.available, s);
    }
    int chosen = -1;
    // The first screen in list order whose whole area holds the corner is chosen.
    for (int i = 0; i < screens.size() && chosen < 0; ++i) {
        if (whole[i].contains(storedTopLeft))
            chosen = i;
    }
    if (chosen >= 0) {
        const QRect window(storedTopLeft, DeviceSize(logicalSize, screens[chosen]));
        // The intersection equals the window only when every pixel of the window lies on some
        // available area.
        if (available.intersected(window) == QRegion(window))
            return FromDevicePixels(storedTopLeft, screens[chosen]);
    }
    // This runs only when no screen holds the corner; a corner screen whose window did not fit
    // goes straight to clamping.
    if (chosen < 0) {
        long long most = 0;
        for (int i = 0; i < screens.size(); ++i) {
            const QRect part =
                whole[i].intersected(QRect(storedTopLeft, DeviceSize(logicalSize, screens[i])));
            const long long area = static_cast<long long>(part.width()) * part.height();
            // A strict comparison keeps the earlier screen on a tie, and an overlap of zero leaves
            // no choice here.
            if (area > most) {
                most = area;
                chosen = i;
            }
        }
    }
    if (chosen < 0) {
        long long nearest = std::numeric_limits<long long>::max();
        for (int i = 0; i < screens.size(); ++i) {
            const long long d = DistanceSquared(storedTopLeft, whole[i]);
            // A strict comparison keeps the earliest of equally near screens.
            if (d < nearest) {
                nearest = d;
                chosen = i;
            }
        }
    }
    const ScreenArea& target = screens[chosen];
    // The window is clamped to the target screen's available area alone, not to the union used in
    // the check above.
    const QPoint device = PlaceOnScreen(storedTopLeft, DeviceSize(logicalSize, target),
                                        DeviceRect(target.available, target));
    return FromDevicePixels(device, target);
}

}  // namespace vantrel
