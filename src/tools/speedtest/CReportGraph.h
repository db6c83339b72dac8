#pragma once
// The speed report's graph: the last ten results as a line over a green grid,
// drawn at a given size and written as a baseline JPEG of quality 100.
//
// Layout for width W and height H (integer arithmetic, truncating):
//   plot (100, 10, W - 10, H - 40), pw and ph its width and height
//   centre (left + pw / 2, top + ph / 2); row step ph / 6, column step pw / 11
//   first column x = centre x - (column step / 2 + 4 * column step)
//   first row y = centre y - 2 * row step
// For 563 x 270: plot (100, 10, 553, 230), centre (326, 120), steps 36 and
// 41, first column x 142, first row y 48.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

inline constexpr int kGraphSlots = 10;
using GraphRates = std::array<std::uint32_t, kGraphSlots>;  // bits per second, oldest first; 0: empty

struct GraphLayout {
    // left, top, right, bottom as the layout gives them (right and bottom
    // are exclusive).
    int left = 0, top = 0, right = 0, bottom = 0;
    int pw = 0, ph = 0;
    int centreX = 0, centreY = 0;
    int rowStep = 0, columnStep = 0;
    int firstColumnX = 0, firstRowY = 0;

    static GraphLayout For(int width, int height);
};

// The value at the top of the axis, in K (1,024 bits per second): the
// smallest multiple of 30 (largest value below 300) or of 300 (from 300 on)
// whose five sixths, the top grid line, are at least the largest value.
float GraphScale(const GraphRates& rates);
// The y of each slot's point, against the full plot; none for empty slots.
std::array<std::optional<int>, kGraphSlots> GraphPointYs(const GraphLayout& layout,
                                                         const GraphRates& rates, float scale);
// The five value-axis labels, lowest first: one sixth to five sixths of the
// scale, "%.1f K " (with the trailing blank).
QStringList GraphAxisLabels(float scale);

// A device-independent bitmap as it is stored: rows bottom first, each padded
// to 4 bytes; a colour table of blue, green, red, reserved entries for 1, 4
// and 8 bits per pixel.
struct DibView {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::span<const std::uint8_t> bits;
    std::span<const std::uint8_t> colorTable;
};
// RGB rows, top row first, 3 bytes a pixel. 16 bits are 5-5-5 (red in bits
// 10-14) with each 5-bit c widened to 0 (c = 0), 8c + 8 (1..30) or 255 (31);
// 24 and 32 bits are blue, green, red (and a byte that is ignored). Nothing,
// and a reason, for another depth or a bitmap whose bytes fall short.
std::optional<std::vector<std::uint8_t>> DibToRgbRows(const DibView& dib, QString* error = nullptr);

// A baseline JPEG of RGB rows (top first) at the given quality. Nothing, and a
// reason, when the encoder fails.
std::optional<QByteArray> EncodeJpeg(std::span<const std::uint8_t> rgb, int width, int height,
                                     int quality, QString* error = nullptr);

class CReportGraph {
public:
    static constexpr int kJpegQuality = 100;

    CReportGraph();
    virtual ~CReportGraph();

    // Draws the ten rates at width x height.
    void Draw(int width, int height, const GraphRates& rates);
    // Writes the drawing as a JPEG file, replacing the file only once the
    // whole picture is encoded. False, and a reason, when nothing was written.
    bool WriteJpeg(const QString& fileName, QString* error = nullptr) const;

    const QImage& Image() const { return m_bitmap; }
    float Scale() const { return m_scale; }
    const GraphLayout& Layout() const { return m_layout; }

private:
    QImage m_bitmap;
    GraphLayout m_layout;
    float m_scale = 0.0f;
};

}  // namespace vantrel
