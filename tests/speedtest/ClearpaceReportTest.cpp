// The speed report: which records it shows, the graph's arithmetic and
// pixels (read back from the JPEG file), the bitmap conversion for every
// depth, and the page byte for byte.
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "tools/speedtest/CReportGraph.h"
#include "tools/speedtest/ClearpaceReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>

#include <jpeglib.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace vantrel;

// Creates the process's QGuiApplication before the first test and deletes it after the last.
class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // These are static because QGuiApplication keeps references to argc and argv for as long
        // as it lives.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};
// Registered during static initialisation; gtest takes ownership and calls SetUp before any test
// runs.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A decoded picture stored as packed RGB rows, 3 bytes per pixel, top row first, with no row
// padding.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    QColor At(int x, int y) const
    {
        // Pixel (142, 127) in a picture 563 wide starts at byte (127 × 563 + 142) × 3 = 214,929.
        const std::uint8_t* p = rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return QColor(p[0], p[1], p[2]);
    }
};

// mgr comes first, so the jpeg_error_mgr pointer that libjpeg hands back can be cast to the whole
// struct to reach jump.
struct DecodeError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// An independent read of the file: libjpeg's decoder.
std::optional<Decoded> DecodeJpeg(const QByteArray& bytes)
{
    jpeg_decompress_struct cinfo{};
    DecodeError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    // libjpeg's default error_exit ends the process. This captureless lambda jumps back to the
    // setjmp below instead, so a file it cannot decode yields nullopt.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeError*>(c->err)->jump, 1); };
    Decoded d;
    // Set before jpeg_create_decompress, so any later error lands here and frees the decompressor.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Requests RGB output whatever the file's colour space, to match the 3-byte layout of Decoded.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.rgb.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
    // Reads one scanline per call, written straight into its row of rgb.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.rgb.data() + std::size_t(cinfo.output_scanline) * std::size_t(d.width) * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// The loose thresholds absorb the colour shifts that JPEG compression brings.
bool BrightGreen(const QColor& c)
{
    return c.green() > 170 && c.red() < 110 && c.blue() < 110;
}
bool Dark(const QColor& c)
{
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

// Fills slots from the front; slots not given stay zero, and GraphPointYs gives no point for them.
GraphRates Rates(std::initializer_list<std::uint32_t> values)
{
    GraphRates r{};
    std::size_t i = 0;
    for (auto v : values)
        r[i++] = v;
    return r;
}

// Builds n records one minute apart from time 1,600,000,000, with rates rising by one from
// firstRate; History(3) has rates 1000, 1001 and 1002.
std::vector<CClearpaceObject> History(int n, std::uint32_t firstRate = 1000)
{
    std::vector<CClearpaceObject> records;
    for (int i = 0; i < n; ++i)
        records.emplace_back(std::uint32_t(1'600'000'000 + 60 * i), firstRate + std::uint32_t(i));
    return records;
}

// --- arithmetic ----------------------------------------------------------------------

TEST(ReportGraph, LayoutScaleAndPoints)
{
    // For a 563 × 270 picture the plot spans 453 × 220 pixels; centreX = 100 + 453 / 2 = 326 and
    // centreY = 10 + 220 / 2 = 120.
    const GraphLayout g = GraphLayout::For(563, 270);
    EXPECT_EQ(std::make_tuple(g.left, g.top, g.right, g.bottom), std::make_tuple(100, 10, 553, 230));
    EXPECT_EQ(std::make_tuple(g.pw, g.ph, g.centreX, g.centreY), std::make_tuple(453, 220, 326, 120));
    EXPECT_EQ(std::make_tuple(g.rowStep, g.columnStep, g.firstColumnX, g.firstRowY),
              std::make_tuple(36, 41, 142, 48));

    struct Case {
        GraphRates rates;
        float scale;
        std::vector<std::optional<int>> firstYs;
    };
    // The highest point lies on or below the top grid line (y 48, five
    // sixths of the scale), never up on the frame (y 10 to 13).
    const std::vector<Case> cases = {
        {Rates({28800, 33600}), 60.0f, {127, 110, std::nullopt}},
        {Rates({25600, 1024}), 30.0f, {47}},              // k = 25: five sixths of 30
        {Rates({30720, 1024}), 60.0f, {120}},             // k = 30: no longer on the frame
        {Rates({256000, 1024}), 300.0f, {47}},            // k = 250, in steps of 30
        {Rates({300 * 1024, 1024}), 600.0f, {120}},       // k = 300, in steps of 300
        {Rates({307712, 1024}), 600.0f, {120}},           // k = 300.5
        {Rates({0, 0, 5000}), 30.0f, {std::nullopt, std::nullopt, 195}},  // 220 x 4.88 / 30 = 35.8
        {Rates({}), 0.0f, {std::nullopt}},
    };
    // A point's y is bottom − ⌊220 × k / scale⌋, where k = rate / 1024. 28,800 bps is 28.125 k,
    // and 220 × 28.125 / 60 = 103.1, so y = 230 − 103 = 127; a zero rate gives no point.
    for (const Case& c : cases) {
        EXPECT_EQ(GraphScale(c.rates), c.scale);
        const auto ys = GraphPointYs(g, c.rates, GraphScale(c.rates));
        for (std::size_t i = 0; i < c.firstYs.size(); ++i)
            EXPECT_EQ(ys[i], c.firstYs[i]) << "slot " << i << " at scale " << c.scale;
    }
    // Five labels at sixths of the scale: 60 gives 10 to 50 K, each with one decimal and a
    // trailing space.
    EXPECT_EQ(GraphAxisLabels(60.0f),
              QStringList({"10.0 K ", "20.0 K ", "30.0 K ", "40.0 K ", "50.0 K "}));
}

TEST(ReportGraph, SelectsTheLastTenOldestFirst)
{
    const ReportSelection two = SelectReportRecords(History(2));
    EXPECT_EQ(two.shown.size(), 2u);
    EXPECT_EQ(two.rates, Rates({1000, 1001}));
    // Of fifteen records only the last ten are kept, oldest first, with rates 1005 to 1014.
    const ReportSelection fifteen = SelectReportRecords(History(15));
    ASSERT_EQ(fifteen.shown.size(), 10u);
    EXPECT_EQ(fifteen.rates, Rates({1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014}));
}

// --- bitmap conversion ----------------------------------------------------------------

TEST(ReportGraph, ConvertsEveryDepthBottomRowFirst)
{
    // Two rows of three pixels; the bottom row is stored first and every row
    // is padded to 4 bytes.
    const std::vector<std::uint8_t> table = {
        0x00, 0x00, 0x00, 0,  0xFF, 0x00, 0x00, 0,  // 0 black, 1 blue
        0x00, 0xFF, 0x00, 0,  0x00, 0x00, 0xFF, 0,  // 2 green, 3 red
    };
    // Palette entries are four bytes, blue first. The 8- and 4-bit pictures get full 256- and
    // 16-entry palettes that begin with the four entries above, because a shorter palette is
    // refused (see "4 of 256" below).
    std::vector<std::uint8_t> table256(256 * 4, 0);
    std::copy(table.begin(), table.end(), table256.begin());
    std::vector<std::uint8_t> table16(16 * 4, 0);
    std::copy(table.begin(), table.end(), table16.begin());
    // Top row: blue, green, red. Bottom row: black, red, blue.
    const std::vector<std::uint8_t> expected = {0, 0, 255, 0, 255, 0, 255, 0, 0,
                                                0, 0, 0,   255, 0, 0, 0, 0, 255};
    struct Case {
        int bpp;
        std::vector<std::uint8_t> bits;
        std::vector<std::uint8_t> table;
    };
    // Row sizes for three pixels: 8 bits use 3 bytes + 1 pad, 4 bits use 2 + 2 with the high
    // nibble first, 24 bits use 9 + 3, 32 bits use 12 with each pixel's fourth byte ignored, and
    // 16 bits use 6 + 2.
    const std::vector<Case> cases = {
        // 1 bit can only index two colours: black (0) and blue (1).
        {8, {0, 3, 1, 0, /**/ 1, 2, 3, 0}, table256},
        {4, {0x03, 0x10, 0, 0, /**/ 0x12, 0x30, 0, 0}, table16},
        {24, {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, /**/ 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}, {}},
        {32, {0, 0, 0, 9, 0, 0, 255, 9, 255, 0, 0, 9, /**/ 255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9}, {}},
        // 5-5-5: red 0x7C00, green 0x03E0, blue 0x001F.
        {16, {0x00, 0x00, 0x00, 0x7C, 0x1F, 0x00, 0, 0, /**/ 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        // Every depth must give the same RGB bytes, top row first.
        const auto rgb = DibToRgbRows({3, 2, c.bpp, c.bits, c.table});
        ASSERT_TRUE(rgb) << c.bpp;
        EXPECT_EQ(*rgb, expected) << c.bpp << " bits per pixel";
    }
    // 1 bit per pixel, most significant bit first: 1 0 1 over 0 1 1.
    const std::vector<std::uint8_t> mono = {0b01100000, 0, 0, 0, /**/ 0b10100000, 0, 0, 0};
    // The output comes top row first: blue, black, blue, then black, blue, blue.
    EXPECT_EQ(*DibToRgbRows({3, 2, 1, mono, table}),
              (std::vector<std::uint8_t>{0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255}));

    // 16 bits: each 5-bit component c becomes 0, 8c + 8 or 255.
    for (const auto& [c, wide] : std::vector<std::pair<unsigned, int>>{{0, 0}, {1, 16}, {15, 128}, {30, 248}, {31, 255}}) {
        const std::uint16_t v = std::uint16_t(c << 5);
        const std::vector<std::uint8_t> px = {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8), 0, 0};
        // A one-pixel row is 2 bytes plus 2 of padding; byte 1 of the output is that pixel's
        // green.
        EXPECT_EQ((*DibToRgbRows({1, 1, 16, px, {}}))[1], wide) << "green " << c;
    }

    // What cannot be converted.
    QString error;
    // Refused inputs: 2 bits per pixel is not a supported depth, 23 bytes fall one short of two
    // 12-byte rows of 24-bit pixels, an 8-bit picture comes with only a 4-entry palette, and the
    // width is zero.
    EXPECT_FALSE(DibToRgbRows({3, 2, 2, std::vector<std::uint8_t>(8), {}}, &error));
    EXPECT_TRUE(error.contains("2 bits")) << error.toStdString();
    EXPECT_FALSE(DibToRgbRows({3, 2, 24, std::vector<std::uint8_t>(23), {}}, &error));
    EXPECT_TRUE(error.contains("23 bytes")) << error.toStdString();
    EXPECT_FALSE(DibToRgbRows({3, 2, 8, std::vector<std::uint8_t>(8), table}, &error));
    EXPECT_TRUE(error.contains("4 of 256")) << error.toStdString();
    EXPECT_FALSE(DibToRgbRows({0, 2, 24, {}, {}}, &error));
}

TEST(ReportGraph, AnEncoderErrorIsReportedNotFatal)
{
    // libjpeg refuses pictures over 65,500 pixels a side; its own error
    // handler would end the process.
    const std::vector<std::uint8_t> tall(std::size_t(70000) * 3, 0);
    // A 1 × 70,000 picture passes the limit on its height alone.
    QString error;
    EXPECT_FALSE(EncodeJpeg(tall, 1, 70000, 100, &error));
    EXPECT_TRUE(error.contains("65500")) << error.toStdString();
    // The same buffer read as 1 × 100 encodes, so a later call still succeeds after a refusal.
    EXPECT_TRUE(EncodeJpeg(tall, 1, 100, 100));
}

// --- the page -------------------------------------------------------------------------

QString FixedTime(std::uint32_t t)
{
    // A fixed time text keeps the page free of clock, zone and locale, so it can be compared byte
    // for byte.
    return QStringLiteral("time %1").arg(t);
}

TEST(ReportPage, TwoResultsExactlyAsListed)
{
    // The variable sets the base of the link and image addresses; it is cleared at the end so
    // later tests see the default.
    qputenv("VANTREL_CONTENT_URL", "http://maker.test");
    const QByteArray page = BuildClearpaceReportHtml({{1000, 28800}, {2000, 33600}}, &FixedTime);
    const QByteArray expected =
        "<HTML><HEAD>\r\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\r\n"
        "</HEAD><BODY bgColor=black>\r\n"
        "<h1 align=\"center\"><a href=\"http://maker.test/sv_info.html\"><img src=\"http://maker.test/images/go_faster.gif\" border=\"0\"></a></h1>\r\n"
        "<B><FONT FACE=\"Arial\" SIZE=6 COLOR=\"#FFFFFF\"><P ALIGN=\"CENTER\">Performance Measurement Report</P></FONT>\r\n"
        "<P ALIGN=\"CENTER\"><IMG SRC=\"Graph.jpg\"></P>\r\n"
        "<B><FONT FACE=\"Arial\" SIZE=4 COLOR=\"#FFFFFF\">\r\n"
        "<CENTER><TABLE BORDER=1 CELLSPACING=1 CELLPADDING=2 WIDTH=590>\r\n"
        "<TR>\r\n<TD COLSPAN=3 BGCOLOR=SKYBLUE ALIGN=CENTER>\r\n"
        "<FONT SIZE=4 FACE=\"Comic Sans MS\"><P><I>\r\n"
        "<STRONG>Last 10 Clearpace Results</STRONG></I></FONT></TD>\r\n</TR>\r\n"
        "<TR>\r\n"
        "<TD WIDTH=\"10%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>1</FONT></TD>\r\n"
        "<TD WIDTH=\"50%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>time 1000</FONT></TD>\r\n"
        "<TD WIDTH=\"40%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>(28.13k) 28800 bps</FONT></TD>\r\n"
        "</TR>\r\n"
        "<TR>\r\n"
        "<TD WIDTH=\"10%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>2</FONT></TD>\r\n"
        "<TD WIDTH=\"50%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>time 2000</FONT></TD>\r\n"
        "<TD WIDTH=\"40%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>(32.81k) 33600 bps</FONT></TD>\r\n"
        "</TR>\r\n"
        "</TABLE></CENTER>\r\n"
        "<P><FONT FACE=Arial SIZE=1 COLOR=\"#FFFFFF\">Vantrel by Orvell Software<P>\r\n"
        "</BODY></HTML>\r\n";
    // A rate shows as rate / 1024 with two decimals, then the raw figure: 33,600 / 1024 = 32.8125
    // gives 32.81k. Rows count from 1.
    EXPECT_EQ(page.toStdString(), expected.toStdString());
    qunsetenv("VANTREL_CONTENT_URL");
}

TEST(ReportPage, RowsTimesAndRatesAtTheEdges)
{
    // Fifteen results: records 6 to 15, numbered 1 to 10.
    const ReportSelection s = SelectReportRecords(History(15));
    // Row r shows the record at index r + 4, so row 1 has time 1,600,000,300.
    const QByteArray page = BuildClearpaceReportHtml(s.shown, &FixedTime);
    for (int row = 1; row <= 10; ++row) {
        const QByteArray cells = QByteArray("<P>") + QByteArray::number(row) +
                                 "</FONT></TD>\r\n<TD WIDTH=\"50%\"><FONT SIZE=2 COLOR=\"#FFFFFF\"><P>time " +
                                 QByteArray::number(1'600'000'000 + 60 * (row + 4));
        EXPECT_TRUE(page.contains(cells)) << "row " << row;
    }
    EXPECT_FALSE(page.contains("<P>11</FONT>"));
    // Every line ends in CR LF, and no CR stands anywhere else.
    EXPECT_EQ(page.count("\n"), page.count("\r\n"));
    EXPECT_EQ(page.count("\r"), page.count("\r\n"));
    EXPECT_TRUE(page.endsWith("</BODY></HTML>\r\n"));

    // Rates above 2^31 stay positive; a time text outside ISO 8859-1 and
    // markup in it arrive as written.
    const QByteArray odd = BuildClearpaceReportHtml({{1, 0xFFFFFFFFu}}, [](std::uint32_t) {
        return QStringLiteral("13 d\u00E9c. <2026> \u5E74");
    });
    // 0xFFFFFFFF / 1024 is just under 4,194,304 and prints as 4194304.00k; the raw figure is
    // printed unsigned.
    EXPECT_TRUE(odd.contains("(4194304.00k) 4294967295 bps"));
    // é becomes the single ISO 8859-1 byte E9, < and > become entities, and U+5E74, which lies
    // outside that charset, becomes a numeric reference, 24180 in decimal.
    EXPECT_TRUE(odd.contains("13 d\xE9" "c. &lt;2026&gt; &#24180;"));

    // The locale's long form of the date and time, local time (the test runs
    // with TZ=UTC and the C locale): 1,600,000,000 s is 2020-09-13 12:26:40 UTC.
    EXPECT_EQ(ReportTimeText(1'600'000'000), QStringLiteral("Sunday, 13 September 2020 12:26:40 UTC"));
    // Time 0 is the epoch itself.
    EXPECT_EQ(ReportTimeText(0), QStringLiteral("Thursday, 1 January 1970 00:00:00 UTC"));
}

// --- the files ------------------------------------------------------------------------

class ReportFiles : public testing::Test {
protected:
    // The report code uses relative file names, so each test runs with its own temporary folder as
    // the current directory and with its own prompt and shell services; TearDown undoes both.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        SetPromptService(&m_prompt);
        SetShellService(&m_shell);
    }
    void TearDown() override
    {
        SetPromptService(nullptr);
        SetShellService(nullptr);
        QDir::setCurrent(m_old);
    }
    static void Store(const std::vector<CClearpaceObject>& records)
    {
        QFile f(QStringLiteral("clearpace.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(clearpace_archive::Serialize(records));
    }
    static QByteArray ReadFile(const char* name)
    {
        QFile f(QString::fromLatin1(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    struct Prompt : IPromptService {
        // Records every message and icon and answers Ok.
        PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon icon) override
        {
            shown.push_back({text, icon});
            return PromptResult::Ok;
        }
        std::vector<std::pair<QString, PromptIcon>> shown;
    } m_prompt;
    struct Shell : IShellService {
        // Both record what they are asked to open; only opening a local file can be made to fail.
        bool OpenUrl(const QString& url) override { return opened << url, true; }
        bool OpenLocalFile(const QString& path) override { return opened << path, !fail; }
        QStringList opened;
        bool fail = false;  // no browser takes the page
    } m_shell;
    QTemporaryDir m_dir;
    QString m_old;
};

TEST_F(ReportFiles, FewerThanTwoResultsWriteOnlyTheHistory)
{
    // With no history file there is one information box, nothing is opened and no page or graph is
    // written, yet the empty history is still saved.
    ShowClearpaceReport();
    ASSERT_EQ(m_prompt.shown.size(), 1u);
    EXPECT_EQ(m_prompt.shown[0].first,
              QStringLiteral("You need to run Clearpace at least 2 times before\nrunning viewing the report!"));
    EXPECT_EQ(m_prompt.shown[0].second, PromptIcon::Information);
    EXPECT_TRUE(m_shell.opened.isEmpty());
    EXPECT_EQ(ReadFile("clearpace.dat").size(), 16) << "a missing history is written empty";
    EXPECT_FALSE(QFile::exists("Clearpace.htm"));
    EXPECT_FALSE(QFile::exists("Graph.jpg"));

    Store(History(1));
    // A single result is still too few.
    EXPECT_EQ(WriteClearpaceReport().result, ReportResult::TooFew);
}

TEST_F(ReportFiles, TheGraphInTheJpegsPixels)
{
    // 28,800 and 33,600 bps: scale 60, points at (142, 127) and (183, 110).
    Store({{1'600'000'000, 28800}, {1'600'000'060, 33600}});
    // No box is shown, and the page is opened by its relative name.
    ShowClearpaceReport();
    EXPECT_TRUE(m_prompt.shown.empty());
    EXPECT_EQ(m_shell.opened, QStringList("Clearpace.htm"));
    EXPECT_TRUE(ReadFile("Clearpace.htm").contains("(32.81k) 33600 bps"));
    EXPECT_EQ(ReadFile("clearpace.dat"), clearpace_archive::Serialize({{1'600'000'000, 28800}, {1'600'000'060, 33600}}))
        << "the history is saved unchanged";

    const QByteArray jpeg = ReadFile("Graph.jpg");
    // Baseline (SOF0, no SOF2) with quality 100: every quantiser is 1.
    EXPECT_TRUE(jpeg.contains(QByteArray::fromHex("FFC0")));
    EXPECT_FALSE(jpeg.contains(QByteArray::fromHex("FFC2")));
    const qsizetype dqt = jpeg.indexOf(QByteArray::fromHex("FFDB"));
    ASSERT_GE(dqt, 0);
    // The DQT marker is followed by a 2-byte length and a precision/table byte, so the 64 entries
    // start 5 bytes in.
    const QByteArray table = jpeg.mid(dqt + 5, 64);
    EXPECT_EQ(table, QByteArray(64, '\1'));

    const auto image = DecodeJpeg(jpeg);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 563);
    ASSERT_EQ(image->height, 270);
    // These positions are the points worked out in LayoutScaleAndPoints for the same two rates.
    EXPECT_TRUE(BrightGreen(image->At(142, 127))) << "first point";
    EXPECT_TRUE(BrightGreen(image->At(183, 110))) << "second point";
    // (162, 119) lies midway between the two points.
    EXPECT_TRUE(BrightGreen(image->At(162, 119))) << "on the segment between them";
    EXPECT_TRUE(Dark(image->At(162, 100))) << "above the segment";
    EXPECT_TRUE(Dark(image->At(400, 110))) << "no line beyond the second point";
    EXPECT_TRUE(BrightGreen(image->At(326, 11))) << "the band along the top";
    EXPECT_TRUE(Dark(image->At(326, 20))) << "inside the band";
    EXPECT_TRUE(Dark(image->At(20, 20))) << "the background";
    // A grid line shows a dimmer green than the data line.
    const QColor grid = image->At(300, 84);  // a row line between two column lines
    EXPECT_TRUE(grid.green() > 90 && grid.green() < 165 && grid.red() < 50) << grid.name().toStdString();
    // Labels are drawn: something lights up left of the plot beside the
    // lowest grid line ("10.0 K ") and under the first column ("1").
    auto lit = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (image->At(x, y).green() > 150)
                    return true;
        return false;
    };
    // The first window lies left of the plot, which starts at x 100, beside the lowest grid label;
    // the second lies under the first column at x 142; the third, between label rows, must stay
    // dark.
    EXPECT_TRUE(lit(40, 192, 99, 206));
    EXPECT_TRUE(lit(136, 230, 149, 245));
    EXPECT_FALSE(lit(40, 150, 99, 155));
}

TEST_F(ReportFiles, APageThatCannotBeWrittenIsNotOpened)
{
    Store(History(3));
    // A folder at the page's path makes writing the page fail; the box names the page, and the
    // history is unchanged.
    ASSERT_TRUE(QDir().mkdir("Clearpace.htm"));  // a folder in the page's place
    ShowClearpaceReport();
    EXPECT_TRUE(m_shell.opened.isEmpty());
    ASSERT_EQ(m_prompt.shown.size(), 1u);
    EXPECT_TRUE(m_prompt.shown[0].first.contains("Clearpace.htm"));
    EXPECT_EQ(ReadFile("clearpace.dat"), clearpace_archive::Serialize(History(3)));
}

// Runs `body` in this thread without the power to pass over file modes
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a folder without write
// permission refuses even root. Capabilities are per thread on Linux; the
// permitted set keeps them, so they are raised again afterwards.
template <typename Body>
void WithoutOverridingFileModes(Body body)
{
    // A version 3 header reads two data words; capability numbers below 32, as both of these are,
    // live in the first.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, saved), 0);
    __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
    // Only the effective set drops them; the permitted set keeps them, so the saved state can be
    // restored.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // If lowering fails, the ASSERT returns before body runs.
    ASSERT_EQ(::syscall(SYS_capset, &header, lowered), 0);
    body();
    EXPECT_EQ(::syscall(SYS_capset, &header, saved), 0);
}

// A report reads the history without its lock: two results in a folder the
// lock file cannot be made in, or under a lock another process holds, are
// shown, and the file is left as it was.
TEST_F(ReportFiles, AHistoryWhoseLockCannotBeTakenIsStillReported)
{
    {
        SCOPED_TRACE("read-only folder");
        ASSERT_TRUE(QDir().mkdir("data"));
        const QByteArray two = clearpace_archive::Serialize(History(2));
        {
            QFile f(QStringLiteral("data/clearpace.dat"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(two);
        }
        // Without write permission the lock file cannot be created, though for root that only
        // holds once the override capabilities are dropped.
        ASSERT_EQ(::chmod("data", 0555), 0);
        ReportOutcome outcome;
        WithoutOverridingFileModes([&] { outcome = WriteClearpaceReport(QStringLiteral("data/clearpace.dat")); });
        ::chmod("data", 0755);
        EXPECT_EQ(outcome.result, ReportResult::Written) << outcome.error.toStdString();
        EXPECT_TRUE(ReadFile("Clearpace.htm").contains("<P>2</FONT>"));
        // No lock file appeared, and the history bytes are untouched.
        EXPECT_FALSE(QFile::exists("data/clearpace.dat.lock"));
        EXPECT_EQ(ReadFile("data/clearpace.dat"), two);
        QFile::remove("Clearpace.htm");
    }
    {
        SCOPED_TRACE("lock held by another process");
        Store(History(2));
        QProcess holder;
        // One process (sh replaced by sleep) holds the lock on fd 9 until killed.
        holder.start("sh", {"-c", "exec 9>>clearpace.dat.lock && flock -x 9 && echo locked && exec sleep 60"});
        // Waiting for "locked" makes sure the lock is held before the report runs; exec sleep
        // keeps fd 9, and with it the lock, open in the same process until it is killed.
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
        ShowClearpaceReport();
        EXPECT_TRUE(m_prompt.shown.empty()) << m_prompt.shown[0].first.toStdString();
        EXPECT_EQ(m_shell.opened, QStringList("Clearpace.htm"));
        EXPECT_TRUE(ReadFile("Clearpace.htm").contains("<P>2</FONT>"));
        // The report neither waited for the lock nor broke it, and it saved nothing.
        EXPECT_EQ(ReadFile("clearpace.dat"), clearpace_archive::Serialize(History(2)));
        holder.kill();
        holder.waitForFinished(10000);
    }
}

// A history that is there but cannot be read is said as such, not taken
// for one with too few results; a damaged file is still kept aside.
TEST_F(ReportFiles, AnUnreadableHistoryIsSaid)
{
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"damaged", [] {
             QFile f(QStringLiteral("clearpace.dat"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // A 20-byte prefix of a valid history, which the reader refuses as cut short.
             f.write(clearpace_archive::Serialize(History(3)).left(20));
         }, "clearpace.dat: "},
        {"a folder in its place", [] { ASSERT_TRUE(QDir().mkdir("clearpace.dat")); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with neither a file nor a folder at the history path.
        QFile::remove("clearpace.dat");
        c.make();
        m_prompt.shown.clear();
        ShowClearpaceReport();
        ASSERT_EQ(m_prompt.shown.size(), 1u);
        EXPECT_TRUE(m_prompt.shown[0].first.startsWith("The speed-test results could not be read"))
            << m_prompt.shown[0].first.toStdString();
        EXPECT_TRUE(m_prompt.shown[0].first.contains(c.reason)) << m_prompt.shown[0].first.toStdString();
        EXPECT_EQ(m_prompt.shown[0].second, PromptIcon::Warning);
        EXPECT_TRUE(m_shell.opened.isEmpty());
        EXPECT_FALSE(QFile::exists("Clearpace.htm"));
        // Removes the second case's folder; in the first case there is none, and this does
        // nothing.
        QDir().rmdir("clearpace.dat");
    }
    // The damaged case's file was moved aside to clearpace.dat.bad.
    EXPECT_EQ(ReadFile("clearpace.dat.bad").size(), 20) << "the damaged file is kept";
}

TEST_F(ReportFiles, VantrelctlWritesTheReportHere)
{
    QProcess ctl;
    ctl.setWorkingDirectory(m_dir.path());
    // Runs the built command-line tool in the temporary folder, where no history exists yet.
    ctl.start(VANTREL_BINARY_DIR "/bin/vantrelctl", {"report", "--no-open"});
    ASSERT_TRUE(ctl.waitForFinished(30000));
    EXPECT_EQ(ctl.exitCode(), 1);
    EXPECT_TRUE(ctl.readAllStandardError().contains("at least 2 times"));
    // Even the failing run writes the empty 16-byte history.
    EXPECT_EQ(ReadFile("clearpace.dat").size(), 16);

    Store(History(12));
    ctl.start(VANTREL_BINARY_DIR "/bin/vantrelctl", {"report", "--no-open"});
    ASSERT_TRUE(ctl.waitForFinished(30000));
    EXPECT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    // Standard output carries the absolute path of the page.
    EXPECT_EQ(ctl.readAllStandardOutput().trimmed(), QDir(m_dir.path()).absoluteFilePath("Clearpace.htm").toUtf8());
    EXPECT_TRUE(ReadFile("Clearpace.htm").contains("<P>10</FONT>"));
    const auto image = DecodeJpeg(ReadFile("Graph.jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 563);
}

// libjpeg is loaded when the graph is encoded: one that cannot be used is
// said, by name, and the page is still written, without the graph.
TEST_F(ReportFiles, AJpegLibraryThatCannotBeUsedIsSaidAndNoGraphIsWritten)
{
    Store(History(12));
    QProcess ctl;
    ctl.setWorkingDirectory(m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The loader searches this folder first and finds a libjpeg.so.62 there that lacks
    // jpeg_CreateCompress.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(FAKE_JPEG_DIR));
    ctl.setProcessEnvironment(env);
    ctl.start(VANTREL_BINARY_DIR "/bin/vantrelctl", {"report", "--no-open"});
    ASSERT_TRUE(ctl.waitForFinished(30000));
    const QByteArray err = ctl.readAllStandardError();
    EXPECT_TRUE(err.contains("libjpeg.so.62 has no jpeg_CreateCompress")) << err.toStdString();
    EXPECT_TRUE(ReadFile("Clearpace.htm").contains("<P>10</FONT>"));
    // The page still lists ten results, but no graph file is left.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("Graph.jpg")));
}

TEST_F(ReportFiles, NoBrowserIsSaidInABox)
{
    Store(History(3));
    // The shell reports failure for local files, so the page is written and an attempt is made to
    // open it, and a warning box gives the page's absolute path.
    m_shell.fail = true;
    ShowClearpaceReport();
    EXPECT_EQ(m_shell.opened, QStringList("Clearpace.htm"));
    ASSERT_EQ(m_prompt.shown.size(), 1u);
    EXPECT_EQ(m_prompt.shown[0].first,
              QStringLiteral("The report was written to %1, but no web browser could be opened to show it.")
                  .arg(QDir(m_dir.path()).absoluteFilePath("Clearpace.htm")));
    EXPECT_EQ(m_prompt.shown[0].second, PromptIcon::Warning);
}

// A link in the place of the page or the graph is refused: what it points
// to, there or not, stays as it was.
TEST_F(ReportFiles, LinksInPlaceOfThePageOrGraphAreRefused)
{
    QTemporaryDir outside;
    // Runs once with links to existing files and once with dangling links, linking both names each
    // time.
    for (const bool targetsExist : {true, false}) {
        SCOPED_TRACE(targetsExist ? "links to files" : "dangling links");
        Store(History(3));
        for (const char* name : {"Graph.jpg", "Clearpace.htm"}) {
            const QString target = outside.filePath(QString::fromLatin1(name));
            QFile::remove(name);
            QFile::remove(target);
            if (targetsExist) {
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("theirs");
            }
            ASSERT_TRUE(QFile::link(target, QString::fromLatin1(name)));
        }
        const ReportOutcome outcome = WriteClearpaceReport();
        // Both files are refused: the page's refusal is the result's error, and the graph's is
        // graphError.
        EXPECT_EQ(outcome.result, ReportResult::PageFailed);
        EXPECT_TRUE(outcome.error.contains("symbolic link")) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.graphError.contains("symbolic link")) << outcome.graphError.toStdString();
        for (const char* name : {"Graph.jpg", "Clearpace.htm"}) {
            const QString target = outside.filePath(QString::fromLatin1(name));
            EXPECT_TRUE(QFileInfo(QString::fromLatin1(name)).isSymLink()) << name;
            QFile f(target);
            if (targetsExist) {
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
                EXPECT_EQ(f.readAll(), QByteArray("theirs")) << name;
            } else {
                // A dangling link's target must not be created through it.
                EXPECT_FALSE(f.exists()) << name;
            }
        }
    }
}

// vantrelctl opens the page with xdg-open (a stand-in here that notes what
// it was given and exits with the status it is told), says why when that
// fails, and fails when its output cannot be written.
TEST_F(ReportFiles, VantrelctlOpensThePageTheDesktopWay)
{
    Store(History(3));
    QTemporaryDir bin;
    {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its first argument to the file named by OPENED and exits with
        // XDG_STATUS, so each case picks the status the tool sees.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$OPENED\"\nexit \"$XDG_STATUS\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString page = QDir(m_dir.path()).absoluteFilePath("Clearpace.htm");
    const QString opened = m_dir.filePath("opened");
    enum class Out { Pipe, Full, Closed };
    struct Case {
        const char* what;
        QStringList args;
        const char* status;  // xdg-open's
        Out out;
        int exit;
        bool open;           // xdg-open was run
        const char* stderrHas;
    };
    // Status 3 reads as no handler found, and another non-zero status is reported with its number.
    const Case cases[] = {
        {"opened", {"report"}, "0", Out::Pipe, 0, true, ""},
        {"no handler", {"report"}, "3", Out::Pipe, 1, true, "could not be opened: no program to open it was found"},
        {"handler failed", {"report"}, "4", Out::Pipe, 1, true, "xdg-open failed with status 4"},
        {"--no-open", {"report", "--no-open"}, "0", Out::Pipe, 0, false, ""},
        {"full output", {"report", "--no-open"}, "0", Out::Full, 1, false, "No space left on device"},
        {"closed output", {"report", "--no-open"}, "0", Out::Closed, 1, false, "standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(opened);
        QProcess ctl;
        ctl.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Puts the script ahead of any installed xdg-open.
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        env.insert("OPENED", opened);
        env.insert("XDG_STATUS", c.status);
        ctl.setProcessEnvironment(env);
        // /dev/full accepts the open but fails every write with ENOSPC, "No space left on device".
        if (c.out == Out::Full)
            ctl.setStandardOutputFile("/dev/full");
        // sh starts the tool with standard output closed: $0 is the tool's path, $@ its arguments,
        // and >&- closes fd 1 before exec.
        if (c.out == Out::Closed)
            ctl.start("/bin/sh", QStringList{"-c", "exec \"$0\" \"$@\" >&-", VANTREL_BINARY_DIR "/bin/vantrelctl"} + c.args);
        else
            ctl.start(VANTREL_BINARY_DIR "/bin/vantrelctl", c.args);
        ASSERT_TRUE(ctl.waitForFinished(30000));
        const QByteArray err = ctl.readAllStandardError();
        EXPECT_EQ(ctl.exitCode(), c.exit) << err.toStdString();
        EXPECT_TRUE(err.contains(c.stderrHas)) << err.toStdString();
        EXPECT_FALSE(err.contains("vantrel.")) << err.toStdString();
        if (c.out == Out::Pipe) {
            EXPECT_EQ(ctl.readAllStandardOutput(), page.toUtf8() + "\n");
        }
        // The file is removed before each case, so it exists only when xdg-open ran, and then it
        // holds the page's absolute path.
        EXPECT_EQ(ReadFile("opened"), c.open ? page.toUtf8() : QByteArray());
    }
}

}  // namespace
