#include "tools/speedtest/CReportGraph.h"

#include "platform/SafeFile.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <dlfcn.h>

namespace vantrel {

GraphLayout GraphLayout::For(int width, int height)
{
    GraphLayout g;
    g.left = 100;
    g.top = 10;
    g.right = width - 10;
    g.bottom = height - 40;
    g.pw = g.right - g.left;
    g.ph = g.bottom - g.top;
    g.centreX = g.left + g.pw / 2;
    g.centreY = g.top + g.ph / 2;
    g.rowStep = g.ph / 6;
    g.columnStep = g.pw / 11;
    g.firstColumnX = g.centreX - (g.columnStep / 2 + 4 * g.columnStep);
    g.firstRowY = g.centreY - 2 * g.rowStep;
    return g;
}

namespace {

float Kilo(std::uint32_t rate)
{
    return rate != 0 ? static_cast<float>(rate) / 1024.0f : 0.0f;
}

}  // namespace

float GraphScale(const GraphRates& rates)
{
    float kmax = 0.0f;
    for (const std::uint32_t rate : rates)
        kmax = std::max(kmax, Kilo(rate));
    // Whole multiples, so the five labels read as round figures. The top
    // grid line stands for five sixths of the scale: the highest point lies
    // on or below it, never up on the frame where it cannot be seen.
    const float step = kmax < 300.0f ? 30.0f : 300.0f;
    float scale = 0.0f;
    while (scale * 5.0f < kmax * 6.0f)
        scale += step;
    return scale;
}

std::array<std::optional<int>, kGraphSlots> GraphPointYs(const GraphLayout& layout,
                                                         const GraphRates& rates, float scale)
{
    std::array<std::optional<int>, kGraphSlots> ys;
    for (int i = 0; i < kGraphSlots; ++i) {
        const float k = Kilo(rates[std::size_t(i)]);
        if (k != 0.0f && scale > 0.0f)
            ys[std::size_t(i)] =
                layout.bottom - static_cast<int>(std::trunc(static_cast<float>(layout.ph) * (k / scale)));
    }
    return ys;
}

QStringList GraphAxisLabels(float scale)
{
    QStringList labels;
    for (int i = 0; i < 5; ++i)
        labels << QString::asprintf("%.1f K ", double(scale / 6.0f * static_cast<float>(i + 1)));
    return labels;
}

std::optional<std::vector<std::uint8_t>> DibToRgbRows(const DibView& dib, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const int bpp = dib.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail(QStringLiteral("%1 bits per pixel cannot be converted").arg(bpp));
    // 16,384 pixels a side is more than any graph; it keeps the sizes below
    // in range.
    if (dib.width <= 0 || dib.height <= 0 || dib.width > 16384 || dib.height > 16384)
        return fail(QStringLiteral("a bitmap of %1 x %2 pixels").arg(dib.width).arg(dib.height));
    const std::size_t stride = ((std::size_t(dib.width) * std::size_t(bpp) + 31) / 32) * 4;
    if (dib.bits.size() < stride * std::size_t(dib.height))
        return fail(QStringLiteral("the bitmap holds %1 bytes, not %2")
                        .arg(dib.bits.size())
                        .arg(stride * std::size_t(dib.height)));
    const std::size_t colors = bpp <= 8 ? std::size_t(1) << bpp : 0;
    if (dib.colorTable.size() < colors * 4)
        return fail(QStringLiteral("the colour table holds %1 of %2 entries")
                        .arg(dib.colorTable.size() / 4)
                        .arg(colors));

    auto widen5 = [](unsigned c) -> std::uint8_t {
        return c == 0 ? 0 : c == 31 ? 255 : std::uint8_t(8 * c + 8);
    };
    std::vector<std::uint8_t> rgb(std::size_t(dib.width) * 3 * std::size_t(dib.height));
    for (int y = 0; y < dib.height; ++y) {
        // Stored bottom row first.
        const std::uint8_t* row = dib.bits.data() + stride * std::size_t(dib.height - 1 - y);
        std::uint8_t* out = rgb.data() + std::size_t(y) * std::size_t(dib.width) * 3;
        for (int x = 0; x < dib.width; ++x, out += 3) {
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                // Most significant bits first within a byte.
                const std::size_t bit = std::size_t(x) * std::size_t(bpp);
                const unsigned shift = 8 - unsigned(bpp) - unsigned(bit % 8);
                const unsigned index = (row[bit / 8] >> shift) & ((1u << bpp) - 1);
                const std::uint8_t* entry = dib.colorTable.data() + 4 * index;
                out[0] = entry[2];
                out[1] = entry[1];
                out[2] = entry[0];
                break;
            }
            case 16: {
                const unsigned v = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
                out[0] = widen5((v >> 10) & 31);
                out[1] = widen5((v >> 5) & 31);
                out[2] = widen5(v & 31);
                break;
            }
            case 24:
            case 32: {
                const std::uint8_t* p = row + std::size_t(x) * std::size_t(bpp / 8);
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                break;
            }
            }
        }
    }
    return rgb;
}

namespace {

// libjpeg, loaded on the first report: linked, it would be mapped for the
// whole life of the monitor for a picture made only after a speed test.
struct Jpeg {
    decltype(&::jpeg_std_error) stdError = nullptr;
    decltype(&::jpeg_CreateCompress) createCompress = nullptr;
    decltype(&::jpeg_mem_dest) memDest = nullptr;
    decltype(&::jpeg_set_defaults) setDefaults = nullptr;
    decltype(&::jpeg_set_quality) setQuality = nullptr;
    decltype(&::jpeg_start_compress) startCompress = nullptr;
    decltype(&::jpeg_write_scanlines) writeScanlines = nullptr;
    decltype(&::jpeg_finish_compress) finishCompress = nullptr;
    decltype(&::jpeg_destroy_compress) destroyCompress = nullptr;
    QString error;  // why the library cannot be used; empty when it can
};

template <typename F>
void Take(void* handle, const char* name, F& function, QString& error)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function && error.isEmpty())
        error = QStringLiteral("%1 has no %2").arg(QLatin1String(VANTREL_JPEG_SONAME), QLatin1String(name));
}

// Loaded once and never closed (thread-safe: a function-local static).
const Jpeg& JpegLibrary()
{
    static const Jpeg jpeg = [] {
        Jpeg j;
        void* handle = dlopen(VANTREL_JPEG_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            j.error = QStringLiteral("cannot load %1: %2")
                          .arg(QLatin1String(VANTREL_JPEG_SONAME), QString::fromLocal8Bit(dlerror()));
            return j;
        }
        Take(handle, "jpeg_std_error", j.stdError, j.error);
        Take(handle, "jpeg_CreateCompress", j.createCompress, j.error);
        Take(handle, "jpeg_mem_dest", j.memDest, j.error);
        Take(handle, "jpeg_set_defaults", j.setDefaults, j.error);
        Take(handle, "jpeg_set_quality", j.setQuality, j.error);
        Take(handle, "jpeg_start_compress", j.startCompress, j.error);
        Take(handle, "jpeg_write_scanlines", j.writeScanlines, j.error);
        Take(handle, "jpeg_finish_compress", j.finishCompress, j.error);
        Take(handle, "jpeg_destroy_compress", j.destroyCompress, j.error);
        return j;
    }();
    return jpeg;
}

// libjpeg's own error handler ends the process; this one returns to the
// encoder's caller instead.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Plain C data only between setjmp and a longjmp into it.
bool Compress(const Jpeg& lib, const std::uint8_t* rgb, int width, int height, int quality,
              unsigned char** out, unsigned long* outSize, JpegError* error)
{
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = lib.stdError(&error->manager);
    error->manager.error_exit = &JpegErrorExit;
    if (setjmp(error->jump)) {
        lib.destroyCompress(&cinfo);
        return false;
    }
    // What the jpeg_create_compress macro expands to: the library checks the
    // version and structure size the caller was built with.
    lib.createCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    lib.memDest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    lib.setDefaults(&cinfo);
    lib.setQuality(&cinfo, quality, TRUE);  // baseline tables
    lib.startCompress(&cinfo, TRUE);
    // Every row at once, from the library's image pool.
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(width * 3), JDIMENSION(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(rows[y], rgb + std::size_t(y) * std::size_t(width) * 3, std::size_t(width) * 3);
    lib.writeScanlines(&cinfo, rows, JDIMENSION(height));
    lib.finishCompress(&cinfo);
    lib.destroyCompress(&cinfo);
    return true;
}

}  // namespace

std::optional<QByteArray> EncodeJpeg(std::span<const std::uint8_t> rgb, int width, int height,
                                     int quality, QString* error)
{
    if (width <= 0 || height <= 0 || rgb.size() < std::size_t(width) * std::size_t(height) * 3) {
        if (error)
            *error = QStringLiteral("no picture to encode");
        return std::nullopt;
    }
    const Jpeg& lib = JpegLibrary();
    if (!lib.error.isEmpty()) {
        if (error)
            *error = lib.error;
        return std::nullopt;
    }
    JpegError jpegError{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = Compress(lib, rgb.data(), width, height, quality, &out, &outSize, &jpegError);
    std::optional<QByteArray> result;
    if (ok && out)
        result = QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
    else if (error)
        *error = QStringLiteral("libjpeg: %1").arg(QString::fromLocal8Bit(jpegError.message));
    std::free(out);
    return result;
}

CReportGraph::CReportGraph() = default;
CReportGraph::~CReportGraph() = default;

void CReportGraph::Draw(int width, int height, const GraphRates& rates)
{
    m_layout = GraphLayout::For(width, height);
    m_scale = GraphScale(rates);
    const auto ys = GraphPointYs(m_layout, rates, m_scale);
    const GraphLayout& g = m_layout;

    m_bitmap = QImage(width, height, QImage::Format_RGB32);
    m_bitmap.fill(Qt::black);
    QPainter p(&m_bitmap);
    p.setRenderHint(QPainter::Antialiasing, false);

    // A bright green rounded band: a green rounded rectangle with a black one
    // 3 pixels inside it. Right and bottom edges are exclusive.
    const QColor green(0, 255, 0);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(green);
    p.drawRoundedRect(QRect(g.left, g.top, g.pw - 1, g.ph - 1), 5, 5);
    const int left = g.left + 3, top = g.top + 3, right = g.right - 3, bottom = g.bottom - 3;
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), 5, 5);

    p.setPen(QPen(QColor(0, 127, 0), 0));
    for (int i = 0; i < 5; ++i) {
        const int y = g.firstRowY + i * g.rowStep;
        p.drawLine(left, y, right - 1, y);
    }
    for (int i = 0; i < 10; ++i) {
        const int x = g.firstColumnX + i * g.columnStep;
        p.drawLine(x, top, x, bottom - 1);
    }

    // The line goes through the slots in order, skipping empty ones.
    QPolygon line;
    for (int i = 0; i < kGraphSlots; ++i) {
        if (ys[std::size_t(i)])
            line << QPoint(g.firstColumnX + i * g.columnStep, *ys[std::size_t(i)]);
    }
    p.setPen(QPen(green, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (line.size() > 1)
        p.drawPolyline(line);
    else if (line.size() == 1)
        p.drawPoint(line.first());

    // A small sans-serif face, as the desktop's icon titles use.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(green);
    const int textHeight = QFontMetrics(font).height();
    for (int i = 0; i < 10; ++i) {
        const int x = g.firstColumnX + i * g.columnStep;
        p.drawText(QRect(x - 50, bottom + 3, 100, textHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(i + 1));
    }
    const QStringList labels = GraphAxisLabels(m_scale);
    for (int i = 0; i < 5; ++i) {
        const int y = g.firstRowY + 4 * g.rowStep - i * g.rowStep;
        p.drawText(QRect(0, y, left - 4, textHeight), Qt::AlignRight | Qt::AlignTop,
                   labels.at(i));
    }
}

bool CReportGraph::WriteJpeg(const QString& fileName, QString* error) const
{
    if (m_bitmap.isNull()) {
        if (error)
            *error = QStringLiteral("nothing was drawn");
        return false;
    }
    // The drawing as a 32-bit device-independent bitmap: bottom row first,
    // blue, green, red and a spare byte per pixel (QImage's RGB32 in memory
    // on a little-endian machine; built byte by byte to hold on any).
    const int w = m_bitmap.width(), h = m_bitmap.height();
    std::vector<std::uint8_t> bits(std::size_t(w) * 4 * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(m_bitmap.constScanLine(h - 1 - y));
        std::uint8_t* out = bits.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x, out += 4) {
            out[0] = std::uint8_t(qBlue(line[x]));
            out[1] = std::uint8_t(qGreen(line[x]));
            out[2] = std::uint8_t(qRed(line[x]));
            out[3] = 0;
        }
    }
    const auto rgb = DibToRgbRows({w, h, 32, bits, {}}, error);
    if (!rgb)
        return false;
    const auto jpeg = EncodeJpeg(*rgb, w, h, kJpegQuality, error);
    if (!jpeg)
        return false;
    // Never through a link: one in the file's place is refused.
    const FileWriteResult written = WriteFileAtomically(fileName, *jpeg);
    if (!written.Ok()) {
        if (error)
            *error = written.message;
        return false;
    }
    return true;
}

}  // namespace vantrel
