// The skin model: the INI reader, colour parse, button font, bitmap look-up,
// skin folder, figure formatting, edge snapping, and the built-in pictures.
#include "core/FontRules.h"
#include "core/SettingsStore.h"
#include "skin/SkinIni.h"
#include "skin/SkinModel.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class SkinFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SettingsStore::Instance().Set(settings::SkinFolder, QString());
        skin::ResetSkinFolderCache();
    }
    void TearDown() override
    {
        qunsetenv("VANTREL_PROGRAM_FOLDER");
        SettingsStore::Instance().Set(settings::SkinFolder, QString());
        skin::ResetSkinFolderCache();
    }
    QString Dir() const { return m_dir.path(); }
    void WriteIni(const QByteArray& text) { WriteFile(skin::IniPath(Dir()), text); }

    QTemporaryDir m_dir;
};

// --- colours -----------------------------------------------------------------

struct ColorCase {
    const char* value;  // the Text= value; nullptr: no key at all
    ColorRef expected;
};

TEST_F(SkinFolderTest, TextColourParsesLikeThePieceWiseAtoi)
{
    const ColorCase cases[] = {
        {"255,128,0", Rgb(255, 128, 0)},
        {"255", Rgb(255, 0, 0)},
        {",,255", Rgb(255, 0, 0)},  // empty pieces are skipped: 255 is red
        {"1,2,3,4", Rgb(1, 2, 3)},
        {"256,0,0", Rgb(0, 0, 0)},  // low 8 bits
        {"", Rgb(16, 16, 16)},      // empty: the default
        {nullptr, Rgb(16, 16, 16)},
        {"-1, 300 ,x7", Rgb(255, 44, 0)},  // atoi: blanks, sign, stops at a non-digit
        {"\"10,20,30\"", Rgb(10, 20, 30)},  // quotes are dropped as the profile functions do
        // 19 characters are seen: the blue piece is cut to "12".
        {"0000000001,00002,123", Rgb(1, 2, 12)},
    };
    for (const ColorCase& c : cases) {
        QByteArray ini = "[Color]\n";
        if (c.value)
            ini += QByteArray("Text=") + c.value + "\n";
        WriteIni(ini);
        EXPECT_EQ(skin::GetSkinColor(Dir(), QStringLiteral("Text"), Rgb(16, 16, 16)), c.expected)
            << "value " << (c.value ? c.value : "(absent)");
    }
}

TEST_F(SkinFolderTest, IniNamesAreCaseInsensitiveAndTheFirstSectionWins)
{
    WriteIni("; a skin\r\n[ color ]\r\n  TEXT =  1,2,3  \r\ngraphline=4,5,6\r\n"
             "[Color]\r\nDimText=7,8,9\r\n");
    EXPECT_EQ(skin::GetSkinColor(Dir(), QStringLiteral("Text"), 0), Rgb(1, 2, 3));
    EXPECT_EQ(skin::GetSkinColor(Dir(), QStringLiteral("GraphLine"), 0), Rgb(4, 5, 6));
    EXPECT_EQ(skin::GetSkinColor(Dir(), QStringLiteral("DimText"), Rgb(128, 128, 128)),
              Rgb(128, 128, 128));
}

TEST(SkinIniTest, BadFilesGiveDefaultsAndLoseNothing)
{
    // Truncated: no line end, a section header without its bracket.
    SkinIni cut = SkinIni::FromBytes("[Color]\nText=9,9,9\n[Bottom Buttons\nSize=12");
    EXPECT_EQ(cut.ReadString(QStringLiteral("Color"), QStringLiteral("text"), QString(), 20),
              QStringLiteral("9,9,9"));
    EXPECT_EQ(cut.ReadInt(QStringLiteral("Color"), QStringLiteral("Size"), 8), 12)
        << "a broken header is not a section: the key stays in [Color]";
    EXPECT_EQ(cut.ReadInt(QStringLiteral("Bottom Buttons"), QStringLiteral("Size"), 8), 8);

    // Malformed: binary bytes, lines without '=', keys before any section.
    static const char kJunk[] = "Text=1,1,1\n\x00\x01\xff\xfe\n[Color]\nno equals sign\n=5\nText\n";
    QByteArray junk(kJunk, sizeof(kJunk) - 1);
    junk += "Text=3,4,5\n";
    SkinIni bad = SkinIni::FromBytes(junk);
    EXPECT_EQ(bad.ReadString(QStringLiteral("Color"), QStringLiteral("Text"), QStringLiteral("d"), 20),
              QStringLiteral("3,4,5"));
    EXPECT_EQ(bad.ReadInt(QStringLiteral("Color"), QStringLiteral("Missing"), 42), 42);

    // Oversized: refused with a clear error, every key at its default.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantrel.ini"));
    QByteArray big = "[Color]\nText=1,2,3\n";
    big += QByteArray(SkinIni::kMaxFileSize, ';');
    WriteFile(path, big);
    const SkinIni huge = SkinIni::FromFile(path);
    EXPECT_FALSE(huge.Value(QStringLiteral("Color"), QStringLiteral("Text")).has_value());
    EXPECT_TRUE(huge.Error().contains(QStringLiteral("bytes"))) << huge.Error().toStdString();
    EXPECT_TRUE(QFile::exists(path)) << "the file is only read";

    // Absent: no error, defaults.
    const SkinIni none = SkinIni::FromFile(dir.filePath(QStringLiteral("nothing.ini")));
    EXPECT_TRUE(none.Error().isEmpty());
    EXPECT_EQ(none.ReadInt(QStringLiteral("Bottom Buttons"), QStringLiteral("Bold"), 1), 1);
}

TEST(SkinIniTest, AnIniThatIsAPipeIsNotOpened)
{
    // A named pipe called Vantrel.ini: opening it for reading waits for a
    // writer, so a reader that opens it freezes the monitor at start-up.
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("Vantrel.ini")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> readerWaited{false};
    // A non-blocking writer can open the pipe only while a reader has it
    // open (or waits in open): note that, and let the reader go with end of file.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done; ++i) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                readerWaited = true;
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const SkinIni ini = SkinIni::FromFile(QFile::decodeName(fifo));
    done = true;
    watchdog.join();
    EXPECT_FALSE(readerWaited) << "the pipe was opened";
    EXPECT_FALSE(ini.Error().isEmpty());
    EXPECT_EQ(ini.ReadInt(QStringLiteral("Bottom Buttons"), QStringLiteral("Size"), 8), 8);
}

TEST(SkinIniTest, AtoiReadsLikeTheCLibrary)
{
    EXPECT_EQ(AsciiToInt(u"  42abc"), 42);
    EXPECT_EQ(AsciiToInt(u"-7"), -7);
    EXPECT_EQ(AsciiToInt(u"+3"), 3);
    EXPECT_EQ(AsciiToInt(u"x1"), 0);
    EXPECT_EQ(AsciiToInt(u""), 0);
    EXPECT_EQ(AsciiToInt(u"99999999999999999999"), INT_MAX);  // saturates, no overflow
}

// --- button font ---------------------------------------------------------------

// Both fonts follow one rule: on a screen of more than 100 pixels per inch
// across, a font asks for 8/10 of its points (so large-font screens keep the
// layout), and its height is dpiY x tenths / 720 pixels, cut to an integer.
// The panel font is 8 points; this skin's button font 10.
TEST_F(SkinFolderTest, PanelAndButtonFontsFollowTheTenVersusEightRule)
{
    WriteIni("[Bottom Buttons]\nBold=0\nSize=10\nFont=Liberation Serif\n");
    struct Case {
        ScreenDpi dpi;
        int panelPixels;
        int buttonTenths;
        int buttonPixels;
    };
    const Case cases[] = {
        {{96, 96}, 10, 100, 13},    // 96 x 80 / 720 = 10.7; 96 x 100 / 720 = 13.3
        {{100, 100}, 11, 100, 13},  // 100 is not above 100: full size
        {{101, 101}, 8, 80, 11},    // 101 x 64 / 720 = 8.98
        {{120, 120}, 10, 80, 13},
        {{144, 144}, 12, 80, 16},
        {{101, 96}, 8, 80, 10},     // the rule looks at the horizontal figure only
        {{96, 144}, 16, 100, 20},   // the height at the vertical one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi.x << " x " << c.dpi.y << " dpi");
        EXPECT_EQ(MakePanelFont(c.dpi).pixelSize(), c.panelPixels);
        const skin::ButtonFontSpec spec = skin::ReadButtonFontSpec(Dir(), c.dpi);
        EXPECT_EQ(spec.tenths, c.buttonTenths);
        EXPECT_EQ(spec.pixelHeight, c.buttonPixels);
        EXPECT_EQ(skin::MakeButtonFont(spec).pixelSize(), c.buttonPixels);
        EXPECT_EQ(spec.weight, 400);
        EXPECT_EQ(spec.face, QStringLiteral("Liberation Serif"));
    }
}

TEST_F(SkinFolderTest, ButtonFontDefaultsAndOddValues)
{
    // Defaults: Arial, weight 800 (not 700), 8 points.
    const skin::ButtonFontSpec def = skin::ReadButtonFontSpec(Dir() + QStringLiteral("/none"),
                                                              ScreenDpi{96, 96});
    EXPECT_EQ(def.face, QStringLiteral("Arial"));
    EXPECT_EQ(def.weight, 800);
    EXPECT_EQ(def.tenths, 80);

    // Non-numeric values read as 0; the face is cut at 31 characters.
    WriteIni("[Bottom Buttons]\nBold=yes\nSize=big\nFont=" + QByteArray(40, 'F') + "\n");
    const skin::ButtonFontSpec odd = skin::ReadButtonFontSpec(Dir(), ScreenDpi{96, 96});
    EXPECT_EQ(odd.weight, 400);
    EXPECT_EQ(odd.pixelHeight, 0);
    EXPECT_EQ(odd.face.size(), 31);

    // A size far beyond any screen is bounded, not overflowed into a small or
    // negative height.
    WriteIni("[Bottom Buttons]\nSize=99999999999\n");
    const skin::ButtonFontSpec huge = skin::ReadButtonFontSpec(Dir(), ScreenDpi{96, 96});
    EXPECT_EQ(huge.tenths, 10000);
    EXPECT_EQ(huge.pixelHeight, 1333);
}

// --- skin folder and bitmaps --------------------------------------------------------

TEST_F(SkinFolderTest, FolderIsTheStoredOneElseTheProgramFolder)
{
    qputenv("VANTREL_PROGRAM_FOLDER", Dir().toUtf8());
    skin::ResetSkinFolderCache();
    EXPECT_EQ(skin::GetSkinFolder(), QDir::cleanPath(Dir()));

    skin::StoreSkinFolder(QStringLiteral("/opt/skins/blue/"));
    EXPECT_EQ(skin::GetSkinFolder(), QStringLiteral("/opt/skins/blue"));
    EXPECT_EQ(SettingsStore::Instance().Get(settings::SkinFolder), QStringLiteral("/opt/skins/blue"));
    skin::ResetSkinFolderCache();
    EXPECT_EQ(skin::GetSkinFolder(), QStringLiteral("/opt/skins/blue")) << "read back from the store";

    // Remove skin: the empty value is stored, the program folder serves.
    skin::StoreSkinFolder(QString());
    EXPECT_EQ(SettingsStore::Instance().Get(settings::SkinFolder), QString());
    EXPECT_EQ(skin::GetSkinFolder(), QDir::cleanPath(Dir()));
}

TEST_F(SkinFolderTest, RemovedSkinUsesBitmapsInTheProgramFolder)
{
    QImage magenta(184, 33, QImage::Format_RGB32);
    magenta.fill(QColor(255, 0, 255));
    magenta.save(Dir() + QStringLiteral("/vt_bottom.bmp"), "BMP");
    qputenv("VANTREL_PROGRAM_FOLDER", Dir().toUtf8());
    skin::StoreSkinFolder(QString());
    const QImage bottom = skin::LoadSkinBitmap(QStringLiteral("vt_bottom.bmp"), skin::IDB_BOTTOM);
    EXPECT_EQ(bottom.pixel(5, 5), qRgb(255, 0, 255));
}

TEST_F(SkinFolderTest, MissingOrBrokenBitmapsFallBackToTheBuiltInOnes)
{
    const QImage builtin = skin::LoadSkinBitmap(Dir(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP);
    ASSERT_EQ(builtin.size(), QSize(184, 71));

    QImage good(184, 71, QImage::Format_RGB32);
    good.fill(QColor(1, 2, 3));
    good.save(Dir() + QStringLiteral("/vt_top.bmp"), "BMP");
    QFile full(Dir() + QStringLiteral("/vt_top.bmp"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray bytes = full.readAll();
    full.close();
    EXPECT_EQ(skin::LoadSkinBitmap(Dir(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP).pixel(0, 0),
              qRgb(1, 2, 3));

    // Truncated to its header, garbage, and an absurd size in the header.
    QByteArray huge = bytes;
    huge[18] = '\xff';
    huge[19] = '\xff';
    huge[20] = '\xff';
    huge[21] = '\x7f';
    for (const QByteArray& bad : {bytes.left(40), QByteArray(500, 'x'), huge}) {
        WriteFile(Dir() + QStringLiteral("/vt_top.bmp"), bad);
        const QImage img = skin::LoadSkinBitmap(Dir(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP);
        EXPECT_EQ(img, builtin);
    }
    // Oversized but valid: wider than any skin needs, refused before decoding.
    QImage wide(5000, 2, QImage::Format_Indexed8);
    wide.setColorTable({qRgb(1, 2, 3)});
    wide.fill(0);
    ASSERT_TRUE(wide.save(Dir() + QStringLiteral("/vt_top.bmp"), "BMP"));
    EXPECT_EQ(skin::LoadSkinBitmap(Dir(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP), builtin);

    QImage none;
    EXPECT_FALSE(skin::LoadSkinBitmap(nullptr, QStringLiteral("vt_top.bmp"), skin::IDB_TOP));
    EXPECT_TRUE(skin::LoadSkinBitmap(&none, QStringLiteral("vt_top.bmp"), skin::IDB_TOP));
}

TEST_F(SkinFolderTest, SkinFileNamesMatchIgnoringCase)
{
    // A skin made where names ignore case: the browser accepts the folder,
    // so its files must also be the ones shown.
    QImage magenta(184, 71, QImage::Format_RGB32);
    magenta.fill(QColor(255, 0, 255));
    ASSERT_TRUE(magenta.save(Dir() + QStringLiteral("/VT_Top.BMP"), "BMP"));
    WriteFile(Dir() + QStringLiteral("/VANTREL.INI"), "[Color]\nText=1,2,3\n");
    EXPECT_TRUE(skin::FolderHasSkinBitmap(Dir()));
    EXPECT_EQ(skin::LoadSkinBitmap(Dir(), QStringLiteral("vt_top.bmp"), skin::IDB_TOP).pixel(5, 5),
              qRgb(255, 0, 255));
    EXPECT_EQ(skin::GetSkinColor(Dir(), QStringLiteral("Text"), Rgb(16, 16, 16)), Rgb(1, 2, 3));

    // The exact name wins over one that differs in case.
    WriteFile(Dir() + QStringLiteral("/Vantrel.ini"), "[Color]\nText=4,5,6\n");
    EXPECT_EQ(skin::GetSkinColor(Dir(), QStringLiteral("Text"), Rgb(16, 16, 16)), Rgb(4, 5, 6));
}

TEST_F(SkinFolderTest, OnlyAFolderWithAVtBitmapFileIsASkin)
{
    EXPECT_FALSE(skin::FolderHasSkinBitmap(Dir()));
    ASSERT_TRUE(QDir(Dir()).mkdir(QStringLiteral("vt_fake.bmp")));
    WriteFile(Dir() + QStringLiteral("/top.bmp"), "x");
    WriteFile(Dir() + QStringLiteral("/vt_top.png"), "x");
    EXPECT_FALSE(skin::FolderHasSkinBitmap(Dir())) << "a subfolder named vt_*.bmp is no skin";
    WriteFile(Dir() + QStringLiteral("/vt_top.bmp"), "x");
    EXPECT_TRUE(skin::FolderHasSkinBitmap(Dir()));
    EXPECT_FALSE(skin::FolderHasSkinBitmap(QString()));
    EXPECT_FALSE(skin::FolderHasSkinBitmap(Dir() + QStringLiteral("/absent")));
}

// --- the built-in pictures --------------------------------------------------------

TEST(BuiltinSkinTest, EveryBitmapHasItsSizeAndEightBitsPerPixel)
{
    const struct {
        int id;
        QSize size;
    } bitmaps[] = {
        {157, {184, 71}}, {171, {36, 24}},  {166, {184, 158}}, {169, {17, 34}},
        {170, {18, 22}},  {159, {184, 66}}, {143, {75, 34}},   {158, {184, 97}},
        {174, {88, 32}},  {161, {184, 33}}, {146, {146, 34}},  {165, {10, 34}},
        {149, {313, 263}},
    };
    for (const auto& b : bitmaps) {
        QImageReader reader(skin::BuiltinBitmapPath(b.id));
        EXPECT_EQ(reader.format(), QByteArray("bmp")) << b.id;
        EXPECT_EQ(reader.size(), b.size) << b.id;
        EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8) << b.id;
    }
    // The icons are 32-bit bitmaps whose alpha survives the reading.
    for (const int id : {156, 157, 158, 159, 128}) {
        const QImage icon(skin::BuiltinIconPath(id));
        EXPECT_EQ(icon.size(), id == 128 ? QSize(32, 32) : QSize(16, 16)) << id;
        EXPECT_TRUE(icon.hasAlphaChannel()) << id;
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << id << ": a transparent corner";
    }
}

TEST(BuiltinSkinTest, CursorsAreTwoColourHandsWithTheirHotSpotsOnTheShape)
{
    const struct {
        int id;
        QPoint hot;
    } cursors[] = {{148, {5, 0}}, {149, {5, 2}}, {150, {5, 0}}};
    for (const auto& c : cursors) {
        const QImage img = QImage(skin::BuiltinCursorPath(c.id)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(32, 32)) << c.id;
        EXPECT_EQ(skin::CursorHotSpot(c.id), c.hot);
        // The hot spot lies on the drawn hand (its outline), not in the air.
        EXPECT_EQ(qAlpha(img.pixel(c.hot)), 255) << c.id;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb px = img.pixel(x, y);
                const bool ok = qAlpha(px) == 0 || px == qRgb(0, 0, 0) || px == qRgb(255, 255, 255);
                ASSERT_TRUE(ok) << "cursor " << c.id << " pixel " << x << "," << y;
            }
        }
    }
}

// --- figures -----------------------------------------------------------------------

TEST(FormatKiloTest, UsesTheLocaleSeparators)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const struct {
        std::uint64_t value;
        bool decimal;
        const char* us;
        const char* de;
    } cases[] = {
        {0, false, "0.00", "0,00"},
        {1536, false, "1.50", "1,50"},
        {1234567, true, "1,234.57", "1.234,57"},
        {1536000, false, "1,500.00", "1.500,00"},
        {28800, true, "28.80", "28,80"},
        // Beyond 4 GiB: 5 GiB / 1024 = 5,242,880.
        {5ull << 30, false, "5,242,880.00", "5.242.880,00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skin::FormatKilo(c.value, c.decimal, us), QString::fromLatin1(c.us)) << c.value;
        EXPECT_EQ(skin::FormatKilo(c.value, c.decimal, de), QString::fromLatin1(c.de)) << c.value;
    }
}

TEST(SnapTest, WithinTwentyPixelsOfAnEdgeTheWindowSnapsFlush)
{
    const QSize screen(1280, 1024);
    const QSize window(184, 425);
    const struct {
        QPoint drop;
        QPoint landed;
    } cases[] = {
        {{19, 300}, {0, 300}},
        {{20, 300}, {20, 300}},
        {{1280 - 184 - 19, 300}, {1280 - 184, 300}},  // right edge 19 pixels away
        {{1280 - 184 - 20, 300}, {1280 - 184 - 20, 300}},
        {{500, 19}, {500, 0}},
        {{500, 20}, {500, 20}},
        {{500, 1024 - 425 - 19}, {500, 1024 - 425}},
        {{500, 1024 - 425 - 20}, {500, 1024 - 425 - 20}},
        {{-300, -5}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skin::SnapToScreenEdges(c.drop, window, screen), c.landed) << c.drop.x() << "," << c.drop.y();
    // Wider than the screen: it ends at screen width - w, negative.
    EXPECT_EQ(skin::SnapToScreenEdges(QPoint(50, 50), QSize(400, 100), QSize(300, 1000)).x(), -100);
}

TEST(SnapTest, TheSecondOfTwoScreensSideBySideHasEdgesOfItsOwn)
{
    // The right-hand one of two 1920 x 1080 screens, and one above the origin.
    const QRect right(1920, 0, 1920, 1080);
    const QRect above(0, -900, 1600, 900);
    const QSize window(184, 425);
    const struct {
        QRect screen;
        QPoint drop;
        QPoint landed;
    } cases[] = {
        {right, {2600, 300}, {2600, 300}},  // free on the second screen
        {right, {1920 + 19, 300}, {1920, 300}},
        {right, {1920 + 20, 300}, {1940, 300}},
        {right, {1900, 300}, {1920, 300}},  // left of its left edge
        {right, {3840 - 184 - 19, 300}, {3840 - 184, 300}},
        {right, {3840 - 184 - 20, 300}, {3840 - 184 - 20, 300}},
        {right, {2600, 1080 - 425 - 19}, {2600, 1080 - 425}},
        {above, {700, -900 + 19}, {700, -900}},
        {above, {700, -425 - 19}, {700, -425}},
        {above, {700, -600}, {700, -600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skin::SnapToScreenEdges(c.drop, window, c.screen), c.landed)
            << c.drop.x() << "," << c.drop.y();
}

}  // namespace
}  // namespace vantrel

namespace {

// The built-in pictures decode without a display (tests/TestMain.cpp chose
// the offscreen platform); one QGuiApplication for the whole program.
class GuiAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_skin_model";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

::testing::Environment* const g_guiApp = ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment);

}  // namespace
