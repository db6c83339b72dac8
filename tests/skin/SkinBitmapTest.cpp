// Skin bitmaps: the BMP header check before decoding, the file rules (no
// blocking, regular files, a size bound), and a skin of kilobyte bitmaps
// that declare gigantic sizes.
#include "skin/BmpHeader.h"
#include "skin/SkinModel.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

// Appends v little-endian, low byte first: 0x1234 appends 0x34, then 0x12.
void Put16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

// Appends the four bytes of v little-endian, lowest first, as the BMP fields expect.
void Put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Builds a whole BMP file in memory. The defaults are a 4 x 2, 8-bit, uncompressed bitmap. The
// cases override fields with designated initializers, which must name them in this declaration
// order.
struct Bmp {
    std::int32_t width = 4;
    std::int32_t height = 2;
    int bpp = 8;
    std::uint32_t compression = bmp::kRgb;
    QByteArray pixels{};      // empty: zeroed rows of the declared size
    int colors = -1;          // palette entries written; -1: all for the depth
    // Written to the header apart from colors, so a case can make the header disagree with the
    // palette actually written, as in colors = 0 with clrUsed = 300.
    std::uint32_t clrUsed = 0;
    // 12 selects the short core layout: 16-bit fields and 3-byte palette entries. Any other value
    // writes the 40 bytes of fields, then zeros up to headerSize.
    std::uint32_t headerSize = 40;
    int planes = 1;
    std::int64_t offset = -1;  // -1: right after the palette
    QByteArray masks{};        // after a 40-byte header, for bit fields

    // A palette entry i is (i, 2i, 3i): pixel value 1 reads as RGB(1, 2, 3).
    QByteArray Bytes() const
    {
        const bool core = headerSize == 12;
        // With colors at -1 the palette is full for paletted depths: 256 entries at 8 bits and 16
        // at 4 bits. At 24 or 32 bits there is none.
        const int count = colors >= 0 ? colors : (bpp <= 8 ? 1 << bpp : 0);
        QByteArray dib;
        Put32(dib, headerSize);
        if (core) {
            // The core layout holds only 16 bits, so width and height are cut to their low halves.
            Put16(dib, std::uint16_t(width));
            Put16(dib, std::uint16_t(height));
            Put16(dib, std::uint16_t(planes));
            Put16(dib, std::uint16_t(bpp));
        } else {
            Put32(dib, std::uint32_t(width));
            // Cast to unsigned so a negative height keeps its two's-complement bits: -2 is written
            // as 0xFFFFFFFE, which marks a top-down bitmap.
            Put32(dib, std::uint32_t(height));
            Put16(dib, std::uint16_t(planes));
            Put16(dib, std::uint16_t(bpp));
            Put32(dib, compression);
            Put32(dib, 0);  // image size
            Put32(dib, 2835);
            Put32(dib, 2835);
            Put32(dib, clrUsed);
            Put32(dib, 0);
            dib.append(QByteArray(int(headerSize) - dib.size(), '\0'));
        }
        // Bit-field masks sit between the header and the palette.
        dib += masks;
        for (int i = 0; i < count; ++i) {
            dib.append(char(3 * i)).append(char(2 * i)).append(char(i));  // blue, green, red
            // Core palette entries are 3 bytes; the others get a fourth, zero byte.
            if (!core)
                dib.append('\0');
        }
        QByteArray rows = pixels;
        // Only uncompressed bitmaps get zero-filled rows when none are given. RLE and bit-field
        // bitmaps with empty pixels get no pixel bytes at all.
        if (rows.isEmpty() && compression == bmp::kRgb) {
            // Bits per row are rounded up to a multiple of 32 and then turned into bytes. Width 9
            // at 1 bit gives (9 + 31) / 32 × 4 = 4 bytes; width 100 at 24 bits gives 300 bytes.
            const std::int64_t stride = (std::int64_t(width) * bpp + 31) / 32 * 4;
            // The absolute height makes a top-down bitmap get as many rows as a bottom-up one. The
            // 64-bit value lets abs take INT_MIN without overflow.
            rows = QByteArray(qsizetype(stride * std::abs(std::int64_t(height))), '\0');
        }
        QByteArray file("BM");
        // The total file size: the 14-byte file header, the DIB part, and the pixel rows.
        Put32(file, std::uint32_t(14 + dib.size() + rows.size()));
        Put32(file, 0);
        // By default the pixels start right after the palette, at 14 + dib.size().
        Put32(file, std::uint32_t(offset >= 0 ? offset : 14 + dib.size()));
        return file + dib + rows;
    }
};

// An ASSERT failing here returns only from this helper. The calling test carries on after the
// failure is recorded.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A view of b's bytes with no copy; it is valid only while b lives and is unchanged.
std::span<const std::uint8_t> Span(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())};
}

// RLE8: a run of 4 pixels of value 1, end of line, a run of 4 of value 2,
// end of bitmap. RLE4: 4 pixels alternating 1 and 2, end of bitmap.
const QByteArray kRle8Rows("\x04\x01\x00\x00\x04\x02\x00\x01", 8);
const QByteArray kRle4Rows("\x04\x12\x00\x00\x04\x12\x00\x01", 8);
// An RLE stream that ends at once. A bitmap declaring any size then stays a few bytes of pixels.
const QByteArray kEndOfBitmap("\x00\x01", 2);

// error is a substring expected in the reader's message.
struct HeaderCase {
    const char* what;
    QByteArray file;
    const char* error;  // nullptr: accepted
};

std::vector<HeaderCase> HeaderCases()
{
    // The default bitmap is 14 + 40 + 1024 palette bytes + 2 rows of 4 bytes = 1086 bytes.
    const QByteArray good = Bmp{}.Bytes();
    QByteArray badMagic = good;
    badMagic[1] = 'X';
    QByteArray unknownHeader = good;
    // Byte 14 is the low byte of the DIB header's size field, so the header now declares 41.
    unknownHeader[14] = 41;
    Bmp bitfields{.width = 2, .height = 2, .bpp = 32, .compression = bmp::kBitfields};
    bitfields.masks = QByteArray("\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00", 12);
    // 2 × 2 pixels at 4 bytes each. They must be given, since Bytes zero-fills only uncompressed
    // bitmaps.
    bitfields.pixels = QByteArray(16, '\x7f');
    // The first ten cases must be accepted. For the rest, the last one is a worked example: 100
    // rows of 300 bytes need 30000 bytes, but only 100 are there.
    return {
        {"8-bit palette", good, nullptr},
        {"24-bit", Bmp{.width = 3, .height = 2, .bpp = 24}.Bytes(), nullptr},
        {"32-bit top-down", Bmp{.width = 3, .height = -2, .bpp = 32}.Bytes(), nullptr},
        {"1-bit, rows padded to 32 bits", Bmp{.width = 9, .height = 3, .bpp = 1}.Bytes(), nullptr},
        {"RLE8", Bmp{.compression = bmp::kRle8, .pixels = kRle8Rows}.Bytes(), nullptr},
        {"RLE4", Bmp{.bpp = 4, .compression = bmp::kRle4, .pixels = kRle4Rows}.Bytes(), nullptr},
        {"core header", Bmp{.width = 2, .height = 2, .headerSize = 12}.Bytes(), nullptr},
        {"32-bit with bit-field masks", bitfields.Bytes(), nullptr},
        {"a short palette (colours used)", Bmp{.colors = 3, .clrUsed = 3}.Bytes(), nullptr},
        {"at the bound", Bmp{.width = 512, .height = 512, .compression = bmp::kRle8, .pixels = kEndOfBitmap}.Bytes(),
         nullptr},

        {"empty", QByteArray(), "truncated"},
        {"cut in the file header", good.left(17), "truncated"},
        {"cut in the DIB header", good.left(30), "truncated"},
        {"cut in the palette", good.left(14 + 40 + 100), "palette"},
        {"no signature", badMagic, "signature"},
        {"unknown header size", unknownHeader, "header size 41"},
        {"the RLE bomb", Bmp{.width = 4096, .height = 4096, .compression = bmp::kRle8, .pixels = kEndOfBitmap}.Bytes(),
         "4096 x 4096 pixels, more than the 512 x 512"},
        {"24-bit bomb with 100 bytes of pixels", Bmp{.width = 4096, .height = 4096, .bpp = 24, .pixels = QByteArray(100, 'x')}.Bytes(),
         "more than"},
        {"one pixel too wide", Bmp{.width = 513, .height = 1, .compression = bmp::kRle8, .pixels = kEndOfBitmap}.Bytes(),
         "more than"},
        {"one pixel too tall", Bmp{.width = 1, .height = -513, .bpp = 24}.Bytes(), "more than"},
        {"height INT_MIN", Bmp{.width = 1, .height = INT_MIN, .compression = bmp::kRle8, .pixels = kEndOfBitmap}.Bytes(),
         "2147483648 pixels, more than"},
        {"no width", Bmp{.width = 0}.Bytes(), "declares 0 x 2"},
        {"negative width", Bmp{.width = -4, .pixels = QByteArray(8, '\0')}.Bytes(), "declares -4 x 2"},
        {"two planes", Bmp{.planes = 2}.Bytes(), "planes"},
        {"7 bits per pixel", Bmp{.bpp = 7, .pixels = QByteArray(8, '\0')}.Bytes(), "7 bits per pixel"},
        {"RLE8 at 4 bits", Bmp{.bpp = 4, .compression = bmp::kRle8, .pixels = kRle8Rows}.Bytes(), "RLE8"},
        {"RLE stored top-down", Bmp{.height = -2, .compression = bmp::kRle8, .pixels = kRle8Rows}.Bytes(), "top-down"},
        {"RLE without data", Bmp{.compression = bmp::kRle8, .pixels = QByteArray(1, '\0')}.Bytes(), "no run-length"},
        {"JPEG inside", Bmp{.bpp = 24, .compression = 4, .pixels = QByteArray(8, '\0')}.Bytes(), "compression 4"},
        {"bit fields at 24 bits", Bmp{.bpp = 24, .compression = bmp::kBitfields, .pixels = QByteArray(24, '\0')}.Bytes(),
         "bit-field"},
        {"300 colours at 8 bits", Bmp{.colors = 0, .clrUsed = 300}.Bytes(), "300 palette colours"},
        {"pixels beyond the end", Bmp{.offset = 5000}.Bytes(), "offset 5000"},
        {"pixels inside the header", Bmp{.offset = 20}.Bytes(), "offset 20"},
        {"24-bit rows missing", Bmp{.width = 100, .height = 100, .bpp = 24, .pixels = QByteArray(100, 'x')}.Bytes(),
         "100 bytes of pixels where 100 x 100 at 24 bits needs 30000"},
    };
}

// Every case through the header reader, and the same bytes as a skin's
// bitmap: an accepted one shows at its size, a refused one gives way to the
// built-in picture.
TEST(SkinBitmap, HeadersAreCheckedBeforeDecoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vt_top.bmp"));
    // Fetched while no file exists, so this is the built-in fallback that every refused case must
    // match.
    const QImage builtin = skin::LoadSkinBitmap(dir.path(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP);
    ASSERT_EQ(builtin.size(), QSize(184, 71));
    for (const HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.what);
        // The header reader gets the same bound the skin loader uses, so both should agree on
        // every case.
        const bmp::BmpHeaderResult r = bmp::ReadBmpHeader(Span(c.file), skin::kMaxSkinBitmapSize);
        // Each case overwrites the same name, so both loads below see only this case's bytes.
        WriteFile(path, c.file);
        QString error;
        const QImage read = skin::ReadSkinBitmapFile(path, &error);
        const QImage shown = skin::LoadSkinBitmap(dir.path(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP);
        if (c.error) {
            EXPECT_FALSE(r.info);
            EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << r.error.toStdString();
            EXPECT_TRUE(read.isNull());
            // The message must begin with the file's path.
            EXPECT_TRUE(error.startsWith(path)) << "the error names the file: " << error.toStdString();
            EXPECT_EQ(shown, builtin);
        } else {
            ASSERT_TRUE(r.info) << r.error.toStdString();
            EXPECT_FALSE(read.isNull()) << error.toStdString();
            // The picture shown must have the size the header reader reported.
            EXPECT_EQ(shown.size(), QSize(r.info->width, r.info->height));
        }
    }
}

TEST(SkinBitmap, RunLengthBitmapsDecodeToTheirPixels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vt_top.bmp"));
    // Rows are stored bottom-up: the first RLE line is the bottom row.
    WriteFile(path, Bmp{.compression = bmp::kRle8, .pixels = kRle8Rows}.Bytes());
    QImage rle8 = skin::LoadSkinBitmap(dir.path(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP);
    ASSERT_EQ(rle8.size(), QSize(4, 2));
    // The bottom row (y = 1) holds value 1, which is palette entry 1, RGB(1, 2, 3). The top row
    // holds value 2, which is RGB(2, 4, 6).
    EXPECT_EQ(rle8.pixel(3, 1), qRgb(1, 2, 3));
    EXPECT_EQ(rle8.pixel(0, 0), qRgb(2, 4, 6));
    WriteFile(path, Bmp{.bpp = 4, .compression = bmp::kRle4, .pixels = kRle4Rows}.Bytes());
    QImage rle4 = skin::LoadSkinBitmap(dir.path(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP);
    ASSERT_EQ(rle4.size(), QSize(4, 2));
    // In the RLE4 stream, the first pixel takes value 1 and the second value 2.
    EXPECT_EQ(rle4.pixel(0, 1), qRgb(1, 2, 3));
    EXPECT_EQ(rle4.pixel(1, 1), qRgb(2, 4, 6));
}

TEST(SkinBitmap, OnlyRegularFilesWithinTheBoundAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.bmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.bmp"));
    // A symlink to a character device. The read must look at what the link points to, not just the
    // name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = dir.filePath(QStringLiteral("folder.bmp"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A valid header in front of more bytes than any skin bitmap needs.
    const QString big = dir.filePath(QStringLiteral("big.bmp"));
    // The valid 1086-byte bitmap plus kMaxSkinBitmapFileSize zeros, so the file exceeds the bound
    // by the length of its own bytes.
    WriteFile(big, Bmp{}.Bytes() + QByteArray(int(skin::kMaxSkinBitmapFileSize), '\0'));

    const struct {
        QString path;
        const char* error;
    } cases[] = {
        {fifo, "not a regular file"},
        {zero, "not a regular file"},
        {folder, "not a regular file"},
        {big, "more than the 2097152"},
        {dir.filePath(QStringLiteral("absent.bmp")), "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Off this thread: a reader that waits for the pipe's writer fails
        // here after a generous bound instead of hanging the test.
        auto read = std::async(std::launch::async, [&] {
            QString error;
            const QImage image = skin::ReadSkinBitmapFile(c.path, &error);
            return std::pair(image, error);
        });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A non-blocking open for writing of a FIFO succeeds only while a reader has it open
            // or waits in open. This releases a reader stuck there, and read.wait() then lets the
            // thread finish before FAIL returns.
            const int unblock = ::open(QFile::encodeName(c.path).constData(), O_WRONLY | O_NONBLOCK);
            read.wait();
            if (unblock >= 0)
                ::close(unblock);
            FAIL() << "the read blocked";
        }
        // Reached only once the future is ready, so get does not block.
        const auto [image, error] = read.get();
        EXPECT_TRUE(image.isNull());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

// Peak resident memory of this process, from /proc/self/status; -1 if unknown.
long PeakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Twelve skin bitmaps of about a kilobyte each, every one declaring 4,096 x
// 4,096 pixels, as RLE8 streams that end at once and as 24-bit bitmaps with
// 100 bytes of pixels. Loaded and held in a child process (as the panels
// hold them), they must leave it under 100 MB resident at its peak.
TEST(SkinBitmap, AKilobyteSkinBombStaysSmall)
{
    const struct {
        const char* file;
        int id;
    } skinFiles[] = {
        {"vt_top.bmp", skin::IDB_TOP},           {"vt_topbtns.bmp", skin::IDB_TOPBTNS},
        {"vt_netinfo.bmp", skin::IDB_NETINFO},   {"vt_srlights.bmp", skin::IDB_SRLIGHTS},
        {"vt_xferlights.bmp", skin::IDB_XFERLIGHTS}, {"vt_connection.bmp", skin::IDB_CONNECTION},
        {"vt_clearpace.bmp", skin::IDB_CLEARPACE}, {"vt_website.bmp", skin::IDB_WEBSITE},
        {"vt_webbtns.bmp", skin::IDB_WEBBTNS},   {"vt_bottom.bmp", skin::IDB_BOTTOM},
        {"vt_btmbtns.bmp", skin::IDB_BTMBTNS},   {"vt_min_win.bmp", skin::IDB_MIN_WIN},
    };
    // 14 + 40 + 1024 + 2 = 1080 bytes, under the 1100 checked below.
    const QByteArray rleBomb =
        Bmp{.width = 4096, .height = 4096, .compression = bmp::kRle8, .pixels = kEndOfBitmap}.Bytes();
    const QByteArray rgbBomb =
        Bmp{.width = 4096, .height = 4096, .bpp = 24, .pixels = QByteArray(100, '\x55')}.Bytes();
    ASSERT_LT(rleBomb.size(), 1100);
    QTemporaryDir rle, rgb;
    for (const auto& f : skinFiles) {
        WriteFile(rle.filePath(QLatin1String(f.file)), rleBomb);
        WriteFile(rgb.filePath(QLatin1String(f.file)), rgbBomb);
    }

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The memory is measured in a fresh child, so the peak reflects only these loads and not what
    // the test process has already used.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        std::vector<QImage> held;
        // All 24 images are held at once, so the peak covers them together. Decoded at 4096 × 4096
        // × 4 bytes, each one alone would take 64 MiB.
        for (const QTemporaryDir* folder : {&rle, &rgb})
            for (const auto& f : skinFiles)
                held.push_back(skin::LoadSkinBitmap(folder->path(), QLatin1String(f.file), f.id));
        // report[1] counts images that are null or wider than 512. The built-in pictures pass this
        // check, and a bomb decoded at its declared size does not.
        long report[2] = {PeakResidentKb(), 0};
        for (const QImage& image : held)
            if (image.isNull() || image.width() > 512)
                ++report[1];  // not the built-in picture
        (void)!::write(out[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(out[1]);
    long report[2] = {-1, -1};  // peak resident kB, bitmaps that are not the built-in ones
    pollfd pfd{out[0], POLLIN, 0};
    // Generous: loading 24 small files takes milliseconds.
    if (::poll(&pfd, 1, 60000) == 1)
        (void)!::read(out[0], report, sizeof report);
    ::close(out[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_GT(report[0], 0) << "the child did not report";
    // 100 × 1024 kB is 100 MB. That is well under the 24 × 64 MiB that full decoding would need.
    EXPECT_LT(report[0], 100 * 1024) << "peak resident kB";
    EXPECT_EQ(report[1], 0) << "bitmaps decoded at their declared size";
}

}  // namespace
}  // namespace vantrel
