// Draws the built-in skin from shapes and text: the panel backgrounds, the
// button strips, the lights, the tray and program icons, the cursors and the
// About picture. Run at build time:
//
//   skingen OUTPUT_FOLDER
//   skingen --banner FILE      the default banner "vantrel.gif" (162 x 60, animated)
//
// writes OUTPUT_FOLDER/bitmaps/<n>.bmp (8 bits per pixel), cursors/<n>.bmp and
// icons/<n>.bmp (32 bits per pixel with alpha), named by their resource
// numbers. The places of fields, lights
// and buttons are the ones the panels draw against; change a colour or shape
// here and rebuild.
#include "GifWriter.h"
#include "HicolorIcons.h"
#include "Quantize.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// --- palette of the skin ------------------------------------------------------
const QColor kPlateTop(0x35, 0x3a, 0x43);
const QColor kPlateBottom(0x23, 0x27, 0x2e);
// The plate's bevel: light on the top and left edges, shadow on the bottom and right.
const QColor kEdgeLight(0x5a, 0x61, 0x6d);
const QColor kEdgeShadow(0x14, 0x16, 0x1a);
const QColor kTitleTop(0x47, 0x4d, 0x58);
const QColor kTitleBottom(0x3a, 0x40, 0x4a);
const QColor kTitleText(0xc9, 0xce, 0xd6);
const QColor kLabel(0xc3, 0xc9, 0xd2);
const QColor kField(0xf3, 0xf5, 0xf7);
const QColor kFieldDark(0x7d, 0x86, 0x92);
const QColor kFieldLight(0xd5, 0xda, 0xe0);
// The graph colours, shared by NetInfo's graph and the banner's grid.
const QColor kGraphBack(0x06, 0x0a, 0x07);
const QColor kGrid(0x12, 0x4d, 0x22);
const QColor kGridCentre(0x1f, 0x7a, 0x38);
const QColor kSocket(0x0c, 0x0e, 0x11);
const QColor kGlyph(0xae, 0xb5, 0xbf);

// Every panel, and every title strip, is 184 pixels wide; a title strip is 21 rows high.
constexpr int kWidth = 184;
constexpr int kTitle = 21;

// Set once by main before any picture is saved. g_ok is cleared by any failed write, so later
// pictures are still written and the exit code still reports the failure.
QString g_out;
bool g_ok = true;

// Sizes are in pixels, so the drawing does not depend on a screen's DPI. A spacing of 0 keeps the
// font's own letter spacing.
QFont Font(int pixels, int weight = QFont::Normal, qreal spacing = 0)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferFullHinting);
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// A new QImage's pixels are not initialised, so every canvas starts black and the output is the
// same on every run.
QImage NewImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

// The picture is reduced to an 8-bit palette first, which is what makes the written BMP 8 bits per
// pixel. A failure is reported and clears g_ok.
void SaveBitmap(const QImage& image, int id)
{
    const QString path = QStringLiteral("%1/bitmaps/%2.bmp").arg(g_out).arg(id);
    if (!skingen::ToIndexed8(image).save(path, "BMP")) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

// A 32-bit BMP with an alpha channel: a BITMAPV4HEADER whose bit fields
// name the alpha byte, rows bottom-up, each pixel B, G, R, A (not
// premultiplied). Qt's own BMP writer drops the alpha; its reader keeps it.
// The monitor reads these without PNG's library, which it would otherwise map
// only for five icons and three cursors.
QByteArray AlphaBmp(const QImage& picture)
{
    // ARGB32, not premultiplied, so qRed and qAlpha give the straight values the file stores.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const quint32 width = quint32(image.width());
    const quint32 height = quint32(image.height());
    // At 32 bits per pixel rows never need padding. A 32 × 32 cursor has 4096 pixel bytes, and the
    // whole file is 14 + 108 + 4096 = 4218 bytes.
    const quint32 pixelBytes = width * height * 4;
    constexpr quint32 kFileHeader = 14;
    constexpr quint32 kInfoHeader = 108;  // BITMAPV4HEADER
    QByteArray out;
    const auto u16 = [&out](quint32 v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    const auto u32 = [&out](quint32 v) {
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((v >> shift) & 0xff));
    };
    out.append("BM", 2);
    // File size, two reserved 16-bit fields as one zero, then the pixel data's offset, 122 bytes
    // in.
    u32(kFileHeader + kInfoHeader + pixelBytes);
    u32(0);
    u32(kFileHeader + kInfoHeader);
    u32(kInfoHeader);
    u32(width);
    // A positive height means rows are stored bottom-up, which is why the loop below starts at the
    // last row.
    u32(height);
    u16(1);            // planes
    u16(32);           // bits per pixel
    u32(3);            // BI_BITFIELDS
    u32(pixelBytes);
    u32(2835);         // 72 dpi in pixels per metre
    u32(2835);
    u32(0);            // colours used
    u32(0);            // colours important
    u32(0x00ff0000);   // red mask
    u32(0x0000ff00);   // green
    u32(0x000000ff);   // blue
    u32(0xff000000);   // alpha
    u32(0x73524742);   // "sRGB"
    // The header fields come to 40 bytes, the four masks to 16, the colour space tag to 4, and
    // these 48 zeros fill the header to its 108 bytes.
    out.append(QByteArray(36 + 12, '\0'));  // end points and gamma: unused with sRGB
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (quint32 x = 0; x < width; ++x)
            out.append(char(qBlue(row[x]))).append(char(qGreen(row[x]))).append(char(qRed(row[x]))).append(char(qAlpha(row[x])));
    }
    return out;
}

// The folder must already exist; main creates cursors and icons. The flush is checked, so a short
// write is reported and clears g_ok.
void SaveAlphaBitmap(const QImage& image, const QString& folder, int id)
{
    const QString path = QStringLiteral("%1/%2/%3.bmp").arg(g_out, folder).arg(id);
    QFile file(path);
    const QByteArray bytes = AlphaBmp(image);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

// --- building blocks -----------------------------------------------------------

// The bevelled graphite plate every panel is made of.
void Plate(QPainter& p, int w, int h)
{
    // The bevel is drawn after the gradient, light edges before shadow ones, so the top-right and
    // bottom-left corner pixels end up shadow.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kPlateTop);
    g.setColorAt(1, kPlateBottom);
    p.fillRect(0, 0, w, h, g);
    p.fillRect(0, 0, w, 1, kEdgeLight);
    p.fillRect(0, 0, 1, h, kEdgeLight);
    p.fillRect(0, h - 1, w, 1, kEdgeShadow);
    p.fillRect(w - 1, 0, 1, h, kEdgeShadow);
}

// The title strip: the 21 rows a minimised panel keeps, with the panel's name
// after the place of the minimise arrow.
void TitleStrip(QPainter& p, const QString& name)
{
    // It paints over the plate's first 21 rows at the fixed kWidth, so it fits only full-width
    // panels.
    QLinearGradient g(0, 1, 0, kTitle - 1);
    g.setColorAt(0, kTitleTop);
    g.setColorAt(1, kTitleBottom);
    p.fillRect(1, 1, kWidth - 2, kTitle - 2, g);
    p.fillRect(0, 0, kWidth, 1, kEdgeLight.lighter(112));
    p.fillRect(0, 0, 1, kTitle, kEdgeLight);
    p.fillRect(kWidth - 1, 0, 1, kTitle, kEdgeShadow);
    p.fillRect(0, kTitle - 1, kWidth, 1, kEdgeShadow);
    // A small slot for the arrow.
    p.fillRect(11, 4, 12, 15, kTitleBottom.darker(118));
    p.fillRect(11, 4, 12, 1, kEdgeShadow);
    p.fillRect(11, 18, 12, 1, kTitleTop.lighter(110));
    // The name starts at x = 28, right of the arrow slot.
    p.setFont(Font(9, QFont::Bold, 0.6));
    p.setPen(kTitleText);
    p.drawText(QRect(28, 1, kWidth - 36, kTitle - 2), Qt::AlignLeft | Qt::AlignVCenter, name);
    // A tiny green status dot at the right end of the strip.
    p.setRenderHint(QPainter::Antialiasing, true);
    // Antialiasing goes back off and the brush is cleared, so drawing done later with the same
    // painter is neither smoothed nor filled.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x9a, 0x52));
    p.drawEllipse(QRectF(kWidth - 12.5, 8.5, 4, 4));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
}

// A white display field around the text rectangle (l, t, r, b) the panel
// draws into: a 1-pixel inset border just outside it.
void Field(QPainter& p, int l, int t, int r, int b)
{
    // r and b are exclusive. Field(112, 25, 167, 37) paints a light frame over 111..167 × 24..37,
    // dark lines along its top and left, and white over 112..166 × 25..36.
    p.fillRect(l - 1, t - 1, r - l + 2, b - t + 2, kFieldLight);
    p.fillRect(l - 1, t - 1, r - l + 1, 1, kFieldDark);
    p.fillRect(l - 1, t - 1, 1, b - t + 1, kFieldDark);
    p.fillRect(l, t, r - l, b - t, kField);
}

void Label(QPainter& p, int x, int t, const QString& text, int width = 100)
{
    // A 10-pixel label, aligned to the top left of a 12-row box that starts at t.
    p.setFont(Font(10));
    p.setPen(kLabel);
    p.drawText(QRect(x, t, width, 12), Qt::AlignLeft | Qt::AlignTop, text);
}

// A recessed groove along a rounded rectangle.
void Groove(QPainter& p, const QRectF& r, qreal radius)
{
    // A dark outline with a lighter copy one pixel down and right reads as a groove cut into the
    // plate.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kEdgeShadow, 1));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(QColor(0x4b, 0x52, 0x5d), 1));
    p.drawRoundedRect(r.translated(1, 1), radius, radius);
    p.setRenderHint(QPainter::Antialiasing, false);
}

// A raised plate with a caption (speed-test and website buttons).
QImage RaisedButton(const QImage& base, int w, int h, const QString& caption, bool hot, int fontPx)
{
    // The caption is drawn on a copy of base, so the cell's rounded corners keep the panel's
    // pixels behind them; w and h are expected to match base's size. hot picks the brighter plate
    // and the green caption.
    QImage cell = base;
    QPainter p(&cell);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half-pixel offsets put the one-pixel antialiased outline on pixel centres.
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, hot ? QColor(0x6e, 0x7a, 0x8a) : QColor(0x5a, 0x63, 0x71));
    g.setColorAt(1, hot ? QColor(0x46, 0x50, 0x5d) : QColor(0x39, 0x40, 0x4a));
    p.setPen(QPen(kEdgeShadow, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(hot ? QColor(0x96, 0xa1, 0xb0) : QColor(0x7b, 0x85, 0x93));
    // An unsmoothed highlight along the top, stopping 3 pixels short of each rounded end.
    p.drawLine(3, 1, w - 4, 1);
    p.setFont(Font(fontPx, QFont::Bold, 0.3));
    p.setPen(hot ? QColor(0x8d, 0xf5, 0xae) : QColor(0xe6, 0xea, 0xef));
    p.drawText(QRect(0, 0, w, h - 1), Qt::AlignCenter, caption);
    return cell;
}

// --- panels ----------------------------------------------------------------------

QImage TopBar()
{
    // 71 rows: the banner area runs from y = 10 to 70, inside the one-pixel bevel.
    QImage img = NewImage(kWidth, 71);
    QPainter p(&img);
    Plate(p, kWidth, 71);
    // The banner area (10, 10)-(172, 70), recessed; its top-right corner from
    // x = 127, 6 rows high, stays metal where the three buttons sit.
    QPainterPath left;
    left.addRect(10, 10, 117, 60);
    QPainterPath lower;
    lower.addRect(10, 16, 162, 54);
    const QPainterPath area = left.united(lower);
    // The area is drawn shadow-shifted, then light-shifted, then filled, leaving a dark edge at
    // its top left and a light edge at its bottom right, so it looks sunk.
    p.fillPath(area.translated(-1, -1), kEdgeShadow);
    p.fillPath(area.translated(1, 1), kEdgeLight);
    p.fillPath(area, QColor(0x0b, 0x0d, 0x10));
    // Without a banner the area shows the instrument's name, engraved.
    p.setRenderHint(QPainter::Antialiasing, true);
    // Clipped to the area, so the grid, the name and the pulse cannot spill onto the frame.
    p.setClipPath(area);
    QLinearGradient glow(0, 10, 0, 70);
    glow.setColorAt(0, QColor(0x14, 0x18, 0x1e));
    glow.setColorAt(1, QColor(0x09, 0x0b, 0x0d));
    p.fillPath(area, glow);
    p.setPen(QPen(QColor(0x12, 0x3d, 0x20), 1));
    // Grid lines at x = 14, 22, ... 166, from y = 16, so none crosses the metal notch.
    for (int x = 14; x < 172; x += 8)
        p.drawLine(QPointF(x + 0.5, 16), QPointF(x + 0.5, 70));
    p.setFont(Font(22, QFont::Black, 2.0));
    p.setPen(QColor(0x3a, 0x42, 0x4d));
    p.drawText(QRect(10, 18, 162, 34), Qt::AlignCenter, QStringLiteral("VANTREL"));
    QPainterPath pulse;
    pulse.moveTo(16, 58.5);
    // Corner points of the pulse along its baseline at y = 58.5, with two blips.
    const qreal xs[] = {54, 60, 64, 69, 73, 78, 120, 126, 130, 135, 166};
    const qreal ys[] = {58.5, 52.5, 63.5, 55.5, 60.5, 58.5, 58.5, 54.5, 62.5, 58.5, 58.5};
    for (int i = 0; i < 11; ++i)
        pulse.lineTo(xs[i], ys[i]);
    p.setPen(QPen(QColor(0x24, 0x9b, 0x4c), 1.2));
    p.drawPath(pulse);
    // Clipping ends here, so the screws land on the frame outside the area.
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Screws in the two left corners of the frame.
    for (const QPoint c : {QPoint(4, 4), QPoint(4, 64)}) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(kEdgeShadow, 1));
        p.setBrush(QColor(0x4a, 0x51, 0x5c));
        p.drawEllipse(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    return img;
}

QImage TopButtons(const QImage& top)
{
    // Three 12 × 12 columns, normal on row 0 and hot on row 1. Each cell starts as a copy of the
    // top bar at x = 128 + 16 × col, so its corners show the bar's metal. The third button turns
    // red when hot; the others turn blue.
    QImage strip = NewImage(36, 24);
    QPainter p(&strip);
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 2; ++row) {
            const bool hot = row == 1;
            QImage cell = top.copy(128 + 16 * col, 2, 12, 12);
            QPainter c(&cell);
            c.setRenderHint(QPainter::Antialiasing, true);
            QColor plate = hot ? (col == 2 ? QColor(0xc2, 0x3b, 0x33) : QColor(0x3f, 0x6f, 0xa8))
                               : QColor(0x2a, 0x2f, 0x37);
            c.setPen(QPen(kEdgeShadow, 1));
            c.setBrush(plate);
            c.drawRoundedRect(QRectF(0.5, 0.5, 11, 11), 2.5, 2.5);
            c.setRenderHint(QPainter::Antialiasing, false);
            c.setPen(hot ? plate.lighter(135) : QColor(0x4a, 0x51, 0x5c));
            c.drawLine(2, 1, 9, 1);
            const QColor glyph = hot ? QColor(Qt::white) : kGlyph;
            c.setPen(glyph);
            if (col == 0) {
                c.setFont(Font(10, QFont::Bold));
                c.drawText(QRect(0, 0, 12, 12), Qt::AlignCenter, QStringLiteral("?"));
            } else if (col == 1) {
                c.fillRect(3, 7, 6, 2, glyph);
            } else {
                c.setRenderHint(QPainter::Antialiasing, true);
                c.setPen(QPen(glyph, 1.6, Qt::SolidLine, Qt::RoundCap));
                c.drawLine(QPointF(3.5, 3.5), QPointF(8.5, 8.5));
                c.drawLine(QPointF(8.5, 3.5), QPointF(3.5, 8.5));
            }
            // The cell's painter ends before the cell is drawn into the strip.
            c.end();
            p.drawImage(12 * col, 12 * row, cell);
        }
    }
    return strip;
}

QImage MinimizeStrip(const QImage& panel)
{
    // Two 17-row cells copied from the panel at (12, 3), over the arrow slot. TitleStrip paints
    // that region the same way on every panel, so netinfo serves as the source. The white arrow is
    // the hot state.
    QImage strip = NewImage(10, 34);
    QPainter p(&strip);
    for (int row = 0; row < 2; ++row) {
        QImage cell = panel.copy(12, 3, 10, 17);
        QPainter c(&cell);
        c.setRenderHint(QPainter::Antialiasing, true);
        c.setPen(Qt::NoPen);
        c.setBrush(row == 1 ? QColor(Qt::white) : kGlyph);
        QPolygonF arrow;
        // A triangle pointing down.
        arrow << QPointF(1.5, 6.5) << QPointF(8.5, 6.5) << QPointF(5, 11);
        c.drawPolygon(arrow);
        c.end();
        p.drawImage(0, 17 * row, cell);
    }
    return strip;
}

QImage NetInfo()
{
    QImage img = NewImage(kWidth, 158);
    QPainter p(&img);
    Plate(p, kWidth, 158);
    TitleStrip(p, QStringLiteral("NETWORK STATS"));
    Label(p, 11, 25, QStringLiteral("kBytes sent"));
    Field(p, 112, 25, 167, 37);
    Label(p, 11, 42, QStringLiteral("kBytes received"));
    Field(p, 112, 42, 167, 54);

    // The graph: (17, 64)-(143, 114), a grid every 8 pixels around the centre
    // line y = 89, framed like a field but dark.
    p.fillRect(16, 63, 128, 52, kEdgeLight);
    // A light 128 × 52 frame, dark along its top and left, around the 126 × 50 graph at (17, 64).
    p.fillRect(16, 63, 127, 1, kEdgeShadow);
    p.fillRect(16, 63, 1, 51, kEdgeShadow);
    p.fillRect(17, 64, 126, 50, kGraphBack);
    // Vertical lines at x = 23, 31, ... 135. Horizontal lines at 89 ± 8, 16 and 24 span 65 to 113,
    // and the centre line is drawn last, brighter.
    for (int x = 17 + 6; x < 143; x += 8)
        p.fillRect(x, 64, 1, 50, kGrid);
    for (int dy = 8; dy <= 24; dy += 8) {
        p.fillRect(17, 89 - dy, 126, 1, kGrid);
        p.fillRect(17, 89 + dy, 126, 1, kGrid);
    }
    p.fillRect(17, 89, 126, 1, kGridCentre);

    // The two light sockets right of the graph, with arrows for the directions.
    p.setRenderHint(QPainter::Antialiasing, true);
    // The sockets are 19 × 19, at x = 150 and y = 65 and 94. SendReceiveLights copies their 17 ×
    // 17 insides at (151, 66), and About copies them whole.
    for (const int top : {66, 95}) {
        const QRectF socket(150, top - 1, 19, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(kEdgeShadow);
        p.drawEllipse(socket);
        p.setBrush(QColor(0x4f, 0x56, 0x61));
        p.drawEllipse(socket.adjusted(1, 1, 0.6, 0.6));
        p.setBrush(kSocket);
        p.drawEllipse(socket.adjusted(1.4, 1.4, -1.4, -1.4));
    }
    p.setBrush(kGlyph.darker(115));
    QPolygonF up;
    // An up arrow beside the upper socket and a down arrow beside the lower one.
    up << QPointF(174, 78) << QPointF(180, 78) << QPointF(177, 73.5);
    p.drawPolygon(up);
    QPolygonF down;
    down << QPointF(174, 100) << QPointF(180, 100) << QPointF(177, 104.5);
    p.drawPolygon(down);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The rounded frame at the bottom: transfer lights and rate.
    Groove(p, QRectF(7.5, 118.5, 168, 36), 5);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kSocket);
    // The dark strip where the transfer lights are drawn.
    p.drawRoundedRect(QRectF(25, 121, 131, 15), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    Label(p, 15, 138, QStringLiteral("Transfer Rate"));
    Field(p, 100, 138, 157, 150);
    return img;
}

QImage SendReceiveLights(const QImage& netinfo)
{
    // Row 0 is the green lit light and row 1 the red one, each drawn on a copy of the upper
    // socket's inside, so both cells share the same rim.
    QImage strip = NewImage(17, 34);
    QPainter p(&strip);
    for (int row = 0; row < 2; ++row) {
        const bool green = row == 0;
        QImage cell = netinfo.copy(151, 66, 17, 17);
        QPainter c(&cell);
        c.setRenderHint(QPainter::Antialiasing, true);
        const QPointF centre(8.5, 8.5);
        // The gradient's centre sits up and left of the lamp's centre, giving the lamp depth.
        QRadialGradient g(QPointF(7.2, 6.8), 8);
        if (green) {
            g.setColorAt(0, QColor(0xa8, 0xff, 0xc4));
            g.setColorAt(0.45, QColor(0x35, 0xd4, 0x6a));
            g.setColorAt(1, QColor(0x16, 0x6b, 0x33));
        } else {
            g.setColorAt(0, QColor(0xc0, 0x4b, 0x42));
            g.setColorAt(0.5, QColor(0x8e, 0x2a, 0x24));
            g.setColorAt(1, QColor(0x4a, 0x13, 0x10));
        }
        c.setPen(QPen(QColor(0x05, 0x06, 0x07), 1));
        c.setBrush(g);
        c.drawEllipse(centre, 6.2, 6.2);
        // The specular highlight.
        c.setPen(Qt::NoPen);
        // The highlight is fainter on the red lamp.
        c.setBrush(QColor(255, 255, 255, green ? 170 : 90));
        c.drawEllipse(QRectF(5.0, 4.4, 4.4, 2.8));
        c.end();
        p.drawImage(0, 17 * row, cell);
    }
    return strip;
}

QImage TransferLights()
{
    // The background is filled with kSocket rather than copied from a panel. Three 6-pixel columns
    // (green, amber, red) are drawn lit on row 0 and dim on row 1.
    QImage strip = NewImage(18, 22);
    strip.fill(kSocket);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor lit[3] = {QColor(0x3f, 0xd4, 0x6b), QColor(0xf2, 0xc9, 0x4c),
                           QColor(0xeb, 0x57, 0x57)};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 2; ++row) {
            QColor c = lit[col];
            if (row == 1)
                c = QColor(c.red() / 4 + 6, c.green() / 4 + 6, c.blue() / 4 + 6);
            QLinearGradient g(0, 11 * row, 0, 11 * row + 11);
            g.setColorAt(0, row == 0 ? c.lighter(135) : c.lighter(115));
            g.setColorAt(0.5, c);
            g.setColorAt(1, c.darker(row == 0 ? 135 : 110));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            // Each lamp is 5 × 10, offset by half a pixel so its smoothed edge falls on pixel
            // centres.
            p.drawRoundedRect(QRectF(6 * col + 0.5, 11 * row + 0.5, 5, 10), 1.6, 1.6);
        }
    }
    return strip;
}

// Shallow dark sockets that raised buttons sit in, one per rectangle.
void ButtonSockets(QPainter& p, std::initializer_list<QRectF> places)
{
    // Antialiasing goes back off and the brush is cleared after the sockets.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1b, 0x1e, 0x23));
    for (const QRectF& r : places)
        p.drawRoundedRect(r, 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
}

QImage Connection()
{
    QImage img = NewImage(kWidth, 66);
    QPainter p(&img);
    Plate(p, kWidth, 66);
    TitleStrip(p, QStringLiteral("CONNECTION STATS"));
    // The speed-test button's place, (13, 27), 75 x 17, in a shallow socket.
    ButtonSockets(p, {QRectF(12, 26, 77, 19)});
    // The top-right field has no label.
    Field(p, 103, 31, 169, 43);
    Label(p, 13, 48, QStringLiteral("Connect Speed"));
    Field(p, 103, 48, 169, 60);
    return img;
}

QImage ClearpaceStrip(const QImage& connection)
{
    // Normal on row 0 and hot on row 1, both built on the 75 × 17 copy at (13, 27), one pixel
    // inside the socket.
    QImage strip = NewImage(75, 34);
    QPainter p(&strip);
    const QImage base = connection.copy(13, 27, 75, 17);
    p.drawImage(0, 0, RaisedButton(base, 75, 17, QStringLiteral("Clearpace"), false, 10));
    p.drawImage(0, 17, RaisedButton(base, 75, 17, QStringLiteral("Clearpace"), true, 10));
    return strip;
}

QImage Website()
{
    QImage img = NewImage(kWidth, 97);
    QPainter p(&img);
    Plate(p, kWidth, 97);
    TitleStrip(p, QStringLiteral("WEBSITE STATS"));
    // The places of the "URL" and hop-count buttons.
    ButtonSockets(p, {QRectF(5, 22, 30, 18), QRectF(5, 59, 62, 18)});
    Field(p, 47, 25, 169, 37);
    Label(p, 10, 44, QStringLiteral("IP Address"));
    Field(p, 77, 44, 169, 56);
    // This field, beside the hop-count button, has no label.
    Field(p, 77, 63, 169, 75);
    Label(p, 10, 83, QStringLiteral("User IP"));
    Field(p, 58, 83, 169, 95);
    return img;
}

QImage WebButtons(const QImage& website)
{
    // The URL button is 28 wide at x = 0, and the hop-count button is 60 wide at x = 28. Each
    // one's base is copied one pixel inside its socket.
    QImage strip = NewImage(88, 32);
    QPainter p(&strip);
    const QImage urlBase = website.copy(6, 23, 28, 16);
    const QImage hopBase = website.copy(6, 60, 60, 16);
    for (int row = 0; row < 2; ++row) {
        p.drawImage(0, 16 * row, RaisedButton(urlBase, 28, 16, QStringLiteral("URL"), row == 1, 9));
        p.drawImage(28, 16 * row,
                    RaisedButton(hopBase, 60, 16, QStringLiteral("Hop Count"), row == 1, 9));
    }
    return strip;
}

QImage Bottom()
{
    QImage img = NewImage(kWidth, 33);
    QPainter p(&img);
    Plate(p, kWidth, 33);
    // Two pill-shaped places for the link buttons at (15, 4) and (95, 4).
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const int x : {15, 95}) {
        // The radius is half the 20-pixel height, so each socket has round ends; the bottom button
        // cells are copied at (15, 4) and (95, 4), inside these.
        const QRectF socket(x - 1.5, 2.5, 76, 20);
        p.setPen(QPen(QColor(0x4b, 0x52, 0x5d), 1));
        p.setBrush(QColor(0x15, 0x18, 0x1c));
        p.drawRoundedRect(socket, 10, 10);
    }
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Small, widely spaced lettering in the 9 rows under the sockets.
    p.setFont(Font(7, QFont::Bold, 2.2));
    p.setPen(QColor(0x5d, 0x65, 0x71));
    p.drawText(QRect(0, 23, kWidth, 9), Qt::AlignCenter, QStringLiteral("VANTREL"));
    return img;
}

QImage BottomButtons(const QImage& bottom)
{
    // Two 73 × 17 buttons side by side: red on row 0, amber (hot) on row 1.
    QImage strip = NewImage(146, 34);
    QPainter p(&strip);
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 2; ++row) {
            QImage cell = bottom.copy(col == 0 ? 15 : 95, 4, 73, 17);
            QPainter c(&cell);
            c.setRenderHint(QPainter::Antialiasing, true);
            const bool hot = row == 1;
            QLinearGradient g(0, 0, 0, 17);
            if (hot) {
                g.setColorAt(0, QColor(0xff, 0xe8, 0x8a));
                g.setColorAt(0.5, QColor(0xf2, 0xc9, 0x4c));
                g.setColorAt(1, QColor(0xc9, 0x96, 0x1c));
            } else {
                g.setColorAt(0, QColor(0xf0, 0x7a, 0x70));
                g.setColorAt(0.5, QColor(0xd6, 0x45, 0x41));
                g.setColorAt(1, QColor(0x98, 0x27, 0x23));
            }
            c.setPen(QPen(QColor(0x0e, 0x0f, 0x12), 1));
            c.setBrush(g);
            // The radius of 8 is half the 16-pixel height, which makes a pill.
            c.drawRoundedRect(QRectF(0.5, 0.5, 72, 16), 8, 8);
            // Gloss on the upper half.
            c.setPen(Qt::NoPen);
            c.setBrush(QColor(255, 255, 255, hot ? 70 : 55));
            c.drawRoundedRect(QRectF(5, 1.6, 63, 6), 3, 3);
            c.end();
            p.drawImage(73 * col, 17 * row, cell);
        }
    }
    return strip;
}

// --- icons ---------------------------------------------------------------------

QImage Icon(int size, bool sendGreen, bool receiveGreen)
{
    // Drawn premultiplied; AlphaBmp and WriteHicolorIcons convert to straight alpha. Coordinates
    // use a 16-unit design scaled by s = size / 16. At 32 pixels s is 2, and the lights are
    // 6.2-pixel circles at (10, 11.2) and (22, 11.2).
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size / 16.0;
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, kPlateTop.lighter(110));
    g.setColorAt(1, kPlateBottom.darker(115));
    p.setPen(QPen(QColor(0x0a, 0x0b, 0x0d), s * 0.9));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5 * s, 0.5 * s, 15 * s, 15 * s), 3 * s, 3 * s);
    const QColor green(0x3f, 0xe0, 0x72);
    const QColor red(0xf0, 0x4a, 0x42);
    // The left light follows sendGreen and the right one receiveGreen; green means on, red off.
    const QPointF centres[2] = {QPointF(5 * s, 5.6 * s), QPointF(11 * s, 5.6 * s)};
    const bool on[2] = {sendGreen, receiveGreen};
    for (int i = 0; i < 2; ++i) {
        const QColor c = on[i] ? green : red;
        QRadialGradient rg(centres[i] - QPointF(0.8 * s, 0.8 * s), 3.4 * s);
        rg.setColorAt(0, c.lighter(150));
        rg.setColorAt(0.6, c);
        rg.setColorAt(1, c.darker(140));
        p.setPen(QPen(QColor(0x08, 0x09, 0x0a), 0.8 * s));
        p.setBrush(rg);
        p.drawEllipse(centres[i], 3.1 * s, 3.1 * s);
    }
    QPainterPath pulse;
    pulse.moveTo(1.8 * s, 12 * s);
    pulse.lineTo(5 * s, 12 * s);
    pulse.lineTo(6.5 * s, 9.6 * s);
    pulse.lineTo(8.5 * s, 14 * s);
    pulse.lineTo(10 * s, 11 * s);
    pulse.lineTo(11 * s, 12 * s);
    pulse.lineTo(14.2 * s, 12 * s);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x5c, 0xf0, 0x8a), 1.3 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(pulse);
    return img;
}

// --- cursors -------------------------------------------------------------------

QPainterPath RoundBox(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QImage Cursor(const QPainterPath& shape, const QList<QLineF>& creases)
{
    // With antialiasing off, a cursor has only three pixel values: transparent, black and white.
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Two colours, no blending: white fill, black outline.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    // simplified() merges the overlapping boxes into one outline, so no inner edges are drawn.
    p.drawPath(shape.simplified());
    // The creases are drawn after the fill, as black lines between the fingers.
    for (const QLineF& l : creases)
        p.drawLine(l);
    return img;
}

QImage PointingHand()
{
    // The .5 coordinates put the one-pixel outline on whole pixels.
    QPainterPath s = RoundBox(3.5, 0.5, 5, 13, 2.5);             // index finger, tip at (5, 0)
    s = s.united(RoundBox(8.5, 6.5, 4, 7, 2));                    // folded fingers
    s = s.united(RoundBox(11.5, 7.5, 4, 7, 2));
    s = s.united(RoundBox(14.5, 8.5, 4, 7, 2));
    s = s.united(RoundBox(0.5, 9.5, 6, 5, 2.5));                  // thumb
    s = s.united(RoundBox(3.5, 10.5, 15, 10, 3));                 // palm
    s = s.united(RoundBox(5.5, 19.5, 11, 4, 1));                  // wrist
    return Cursor(s, {QLineF(8.5, 10.5, 8.5, 12.5), QLineF(11.5, 10.5, 11.5, 12.5),
                      QLineF(14.5, 11.5, 14.5, 13.5)});
}

QImage OpenHand()
{
    QPainterPath s = RoundBox(3.5, 2.5, 4, 12, 2);   // fingers, the first tip at (5, 2)
    s = s.united(RoundBox(7.5, 0.5, 4, 13, 2));
    s = s.united(RoundBox(11.5, 1.5, 4, 12, 2));
    s = s.united(RoundBox(15.5, 4.5, 4, 10, 2));
    s = s.united(RoundBox(0.5, 11.5, 5, 8, 2.5).translated(-0.0, 0));  // thumb
    s = s.united(RoundBox(3.5, 11.5, 16, 11, 4));    // palm
    s = s.united(RoundBox(6.5, 21.5, 11, 4, 1));     // wrist
    return Cursor(s, {QLineF(7.5, 9.5, 7.5, 12.5), QLineF(11.5, 9.5, 11.5, 12.5),
                      QLineF(15.5, 10.5, 15.5, 12.5)});
}

QImage GrabHand()
{
    QPainterPath s = RoundBox(3.5, 0.5, 4, 7, 2);    // curled fingers, the first at (5, 0)
    s = s.united(RoundBox(7.5, 0.5, 4, 7, 2));
    s = s.united(RoundBox(11.5, 0.5, 4, 7, 2));
    s = s.united(RoundBox(15.5, 1.5, 4, 7, 2));
    s = s.united(RoundBox(1.5, 5.5, 5, 7, 2.5));     // thumb
    s = s.united(RoundBox(2.5, 4.5, 17, 12, 4));     // palm
    s = s.united(RoundBox(6.5, 15.5, 11, 4, 1));     // wrist
    return Cursor(s, {QLineF(7.5, 4.5, 7.5, 6.5), QLineF(11.5, 4.5, 11.5, 6.5),
                      QLineF(15.5, 4.5, 15.5, 6.5)});
}

// --- the About picture ------------------------------------------------------------

QImage About(const QImage& netinfo)
{
    // The background gradient runs over all 263 rows, with a light line along the top.
    QImage img = NewImage(313, 263);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 263);
    g.setColorAt(0, QColor(0x2a, 0x2f, 0x38));
    g.setColorAt(0.55, QColor(0x17, 0x1a, 0x1f));
    g.setColorAt(1, QColor(0x0d, 0x0f, 0x12));
    p.fillRect(img.rect(), g);
    p.fillRect(0, 0, 313, 1, kEdgeLight);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(Font(42, QFont::Bold, 1.0));
    p.setPen(QColor(0xe8, 0xec, 0xf1));
    p.drawText(QRect(0, 14, 313, 52), Qt::AlignCenter, QStringLiteral("Vantrel"));
    p.setFont(Font(12, QFont::Normal, 0.8));
    p.setPen(QColor(0x9a, 0xa3, 0xae));
    p.drawText(QRect(0, 66, 313, 18), Qt::AlignCenter,
               QStringLiteral("Internet connection monitor"));
    // The instrument: the graph and lights of the statistics panel, with traffic.
    const QRect panel(44, 94, 225, 92);
    p.setPen(QPen(kEdgeShadow, 1));
    p.setBrush(kPlateBottom);
    p.drawRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The graph and both sockets are copied from netinfo, so the About picture matches the panel;
    // the sockets sit 14 pixels right of the graph, the second 29 rows lower.
    p.drawImage(QPoint(56, 104), netinfo, QRect(16, 63, 128, 52));
    p.drawImage(QPoint(56 + 128 + 14, 104), netinfo, QRect(150, 65, 19, 19));
    p.drawImage(QPoint(56 + 128 + 14, 104 + 29), netinfo, QRect(150, 94, 19, 19));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath up;
    QPainterPath down;
    up.moveTo(57, 129);
    down.moveTo(57, 129);
    // 32 samples, 4 pixels apart, spanning x = 57 to 181. Sent traffic is drawn above y = 129 and
    // received traffic below it.
    const int sent[] = {2, 5, 3, 9, 14, 8, 6, 18, 22, 12, 7, 4, 10, 16, 11, 6, 3, 8, 13, 9, 5, 2, 6, 10, 7, 3, 1, 4, 8, 5, 2, 3};
    const int recv[] = {4, 9, 7, 15, 20, 13, 10, 23, 24, 17, 11, 8, 14, 21, 16, 9, 6, 12, 19, 14, 9, 5, 10, 15, 12, 6, 3, 7, 12, 9, 5, 6};
    for (int i = 0; i < 32; ++i) {
        up.lineTo(57 + 4 * i, 129 - sent[i]);
        down.lineTo(57 + 4 * i, 129 + recv[i]);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x00, 0xff, 0x00), 1));
    p.drawPath(up);
    p.drawPath(down);
    // The centres fall in the middle of the copied 19 × 19 sockets (198 + 9.5, 104 + 9.5), and
    // both lamps are lit green.
    for (const QPointF c : {QPointF(207.5, 113.5), QPointF(207.5, 142.5)}) {
        QRadialGradient lg(c - QPointF(1.5, 1.5), 8);
        lg.setColorAt(0, QColor(0xa8, 0xff, 0xc4));
        lg.setColorAt(0.45, QColor(0x35, 0xd4, 0x6a));
        lg.setColorAt(1, QColor(0x16, 0x6b, 0x33));
        p.setPen(Qt::NoPen);
        p.setBrush(lg);
        p.drawEllipse(c, 6.2, 6.2);
    }
    p.setBrush(Qt::NoBrush);
    // Transfer lights under the graph.
    const QColor lit[3] = {QColor(0x3f, 0xd4, 0x6b), QColor(0xf2, 0xc9, 0x4c), QColor(0xeb, 0x57, 0x57)};
    // 18 lamps, 6 of each colour (s / 6 picks the colour). From lamp 11 on they are dimmed with
    // the same formula as TransferLights, so 6 green and 5 amber are lit.
    for (int s = 0; s < 18; ++s) {
        QColor c = lit[s / 6];
        if (s >= 11)
            c = QColor(c.red() / 4 + 6, c.green() / 4 + 6, c.blue() / 4 + 6);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(60 + 8.5 * s, 165, 6, 11), 1.6, 1.6);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x35, 0x3a, 0x43), 1));
    p.drawLine(QPointF(40, 204.5), QPointF(273, 204.5));
    return img;
}

// --- the default banner -------------------------------------------------------------

// The banner area's 162 x 60 pixels: the instrument's name on the dark glass of
// the graph, a trace running across, and a line of what the monitor shows.
QImage BannerFrame(const QString& caption, int phase)
{
    // The banner area's size in TopBar, (10, 10) to (172, 70).
    constexpr int w = 162;
    constexpr int h = 60;
    QImage img = NewImage(w, h);
    QPainter p(&img);
    QLinearGradient glass(0, 0, 0, h);
    glass.setColorAt(0, QColor(0x16, 0x1b, 0x22));
    glass.setColorAt(1, QColor(0x07, 0x09, 0x0b));
    p.fillRect(img.rect(), glass);
    p.setPen(QPen(kGrid, 1));
    for (int x = 4; x < w; x += 8)
        p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
    for (int y = 6; y < h; y += 8)
        p.drawLine(QPointF(0, y + 0.5), QPointF(w, y + 0.5));
    p.setRenderHint(QPainter::Antialiasing, true);
    // The trace: a pulse that moves one step to the right each frame.
    QPainterPath trace;
    trace.moveTo(0, 40.5);
    // The pulse repeats every 80 pixels. Adding 4 × w = 648 keeps the % operand non-negative.
    // Example, phase 1 and x = 0: (0 − 40 + 648) % 80 = 48, so y = 40.5 − 2 × 1.4 = 37.7. At local
    // 40 the peak reaches y = 26.5.
    const int shift = phase * 40;
    for (int x = 0; x <= w; x += 2) {
        const int local = (x - shift + 4 * w) % 80;
        qreal y = 40.5;
        if (local > 30 && local < 50)
            y -= (local < 40 ? local - 30 : 50 - local) * 1.4;
        trace.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0x2f, 0xd0, 0x62), 1.4));
    p.drawPath(trace);
    p.setFont(Font(24, QFont::Black, 2.0));
    // A dark copy one pixel down and right, then the light text, gives an engraved shadow.
    p.setPen(QColor(0x0a, 0x0c, 0x0f));
    p.drawText(QRect(1, 3, w, 30), Qt::AlignCenter, QStringLiteral("VANTREL"));
    p.setPen(QColor(0xe8, 0xec, 0xf1));
    p.drawText(QRect(0, 2, w, 30), Qt::AlignCenter, QStringLiteral("VANTREL"));
    p.setFont(Font(10, QFont::Bold, 0.6));
    p.setPen(kTitleText);
    p.drawText(QRect(0, 44, w, 14), Qt::AlignCenter, caption);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A dark top row drawn last, over the trace and grid.
    p.fillRect(0, 0, w, 1, kEdgeShadow);
    return img;
}

int WriteBanner(const QString& path)
{
    const QString captions[] = {QStringLiteral("Internet connection monitor"),
                                QStringLiteral("Speed test \u00b7 Trace route"),
                                QStringLiteral("WhoIs \u00b7 Clock sync")};
    QList<skingen::GifFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames.append({BannerFrame(captions[i], i), 300});  // 3 s each
    const QByteArray gif = skingen::EncodeGif(frames);
    QFile out(path);
    // An empty result from EncodeGif and an open or short-write failure are all reported the same
    // way, with exit code 1.
    if (gif.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(gif) != gif.size()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // No display is needed: the pictures are drawn into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QPainter's text needs a gui application, and the offscreen platform must be chosen before it
    // is built.
    QGuiApplication app(argc, argv);
    // --banner writes only the GIF, with no output folder set up.
    if (argc == 3 && qstrcmp(argv[1], "--banner") == 0)
        return WriteBanner(QString::fromLocal8Bit(argv[2]));
    // Wrong arguments exit with 2, and write failures with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen OUTPUT_FOLDER | skingen --banner FILE\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    // The Save helpers create no folders, so all three are made first; failing here stops before
    // any picture is drawn.
    for (const char* sub : {"bitmaps", "cursors", "icons"}) {
        if (!QDir().mkpath(g_out + QLatin1Char('/') + QLatin1String(sub))) {
            std::fprintf(stderr, "skingen: cannot create %s/%s\n", argv[1], sub);
            return 1;
        }
    }

    // The panels are drawn before the strips and the About picture, which copy pixels from them.
    const QImage top = TopBar();
    const QImage netinfo = NetInfo();
    const QImage connection = Connection();
    const QImage website = Website();
    const QImage bottom = Bottom();
    SaveBitmap(top, 157);
    SaveBitmap(TopButtons(top), 171);
    SaveBitmap(netinfo, 166);
    SaveBitmap(SendReceiveLights(netinfo), 169);
    SaveBitmap(TransferLights(), 170);
    SaveBitmap(connection, 159);
    SaveBitmap(ClearpaceStrip(connection), 143);
    SaveBitmap(website, 158);
    SaveBitmap(WebButtons(website), 174);
    SaveBitmap(bottom, 161);
    SaveBitmap(BottomButtons(bottom), 146);
    SaveBitmap(MinimizeStrip(netinfo), 165);
    SaveBitmap(About(netinfo), 149);

    // The four 16-pixel tray states cover every combination of send and receive lights; the
    // 32-pixel icon has both lights green.
    SaveAlphaBitmap(Icon(16, false, false), QStringLiteral("icons"), 156);
    SaveAlphaBitmap(Icon(16, true, false), QStringLiteral("icons"), 157);
    SaveAlphaBitmap(Icon(16, false, true), QStringLiteral("icons"), 158);
    SaveAlphaBitmap(Icon(16, true, true), QStringLiteral("icons"), 159);
    SaveAlphaBitmap(Icon(32, true, true), QStringLiteral("icons"), 128);
    // The program icon for menus and the package, both lights green as above.
    g_ok = skingen::WriteHicolorIcons(g_out, [](int size) { return Icon(size, true, true); }) && g_ok;

    SaveAlphaBitmap(PointingHand(), QStringLiteral("cursors"), 148);
    SaveAlphaBitmap(OpenHand(), QStringLiteral("cursors"), 149);
    SaveAlphaBitmap(GrabHand(), QStringLiteral("cursors"), 150);
    // Every picture was attempted; 1 means at least one write failed.
    return g_ok ? 0 : 1;
}
