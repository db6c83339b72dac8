#pragma once
// The skin model: where the current skin lies, how its bitmaps, colours and
// button font are read, and the figure formatter the panels share.
//
// A skin is one folder holding bitmaps named vt_*.bmp and "Vantrel.ini"
// ([Color] text colours, [Bottom Buttons] caption font). Every bitmap or key the
// folder lacks comes from the built-in skin compiled into the program
// (resources under ":/bitmaps", ":/cursors", ":/icons").
#include "core/FontRules.h"

#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

namespace vantrel {

// A colour as the skin format stores it: red in the low byte, then green,
// then blue, top byte 0.
using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(int r, int g, int b)
{
    return static_cast<ColorRef>(r & 0xFF) | (static_cast<ColorRef>(g & 0xFF) << 8) |
           (static_cast<ColorRef>(b & 0xFF) << 16);
}
inline QColor ToQColor(ColorRef c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

namespace skin {

// The file names of the skin.
inline constexpr const char* kIniName = "Vantrel.ini";
inline constexpr const char* kColorSection = "Color";
inline constexpr const char* kButtonSection = "Bottom Buttons";

// Colour keys and their defaults.
struct ColorKey {
    const char* key;
    ColorRef defaultValue;
};
inline constexpr ColorKey kText{"Text", Rgb(16, 16, 16)};
inline constexpr ColorKey kGraphLine{"GraphLine", Rgb(0, 255, 0)};
inline constexpr ColorKey kGraphText{"GraphText", Rgb(160, 160, 160)};
inline constexpr ColorKey kDimText{"DimText", Rgb(128, 128, 128)};
inline constexpr ColorKey kButtonText{"ButtonText", Rgb(0, 0, 0)};
inline constexpr ColorKey kButtonHiliteText{"ButtonHiliteText", Rgb(0, 0, 0)};

// Built-in resource numbers of the skin's bitmaps, cursors and icons.
enum Resource : int {
    IDI_PROGRAM = 128,
    IDB_CLEARPACE = 143,  // vt_clearpace.bmp, 75 x 34
    IDB_BTMBTNS = 146,    // vt_btmbtns.bmp, 146 x 34
    IDC_POINT = 148,      // pointing hand, hot spot (5, 0)
    IDC_HAND = 149,       // open hand, hot spot (5, 2)
    IDB_ABOUT = 149,      // About picture, 313 x 263
    IDC_GRAB = 150,       // closed hand, hot spot (5, 0)
    IDI_TRAY_NONE = 156,  // tray lights: red, red
    IDI_TRAY_SENT = 157,  // green, red
    IDI_TRAY_RECV = 158,  // red, green
    IDI_TRAY_BOTH = 159,  // green, green
    IDB_TOP = 157,        // vt_top.bmp, 184 x 71
    IDB_WEBSITE = 158,    // vt_website.bmp, 184 x 97
    IDB_CONNECTION = 159, // vt_connection.bmp, 184 x 66
    IDB_BOTTOM = 161,     // vt_bottom.bmp, 184 x 33
    IDB_MIN_WIN = 165,    // vt_min_win.bmp, 10 x 34
    IDB_NETINFO = 166,    // vt_netinfo.bmp, 184 x 158
    IDB_SRLIGHTS = 169,   // vt_srlights.bmp, 17 x 34
    IDB_XFERLIGHTS = 170, // vt_xferlights.bmp, 18 x 22
    IDB_TOPBTNS = 171,    // vt_topbtns.bmp, 36 x 24
    IDB_WEBBTNS = 174,    // vt_webbtns.bmp, 88 x 32
};

// Resource paths of the built-in pictures: ":/bitmaps/<n>.bmp" (8-bit BMP),
// ":/cursors/<n>.bmp", ":/icons/<n>.bmp" (32-bit BMP with alpha).
QString BuiltinBitmapPath(int id);
QString BuiltinCursorPath(int id);
QString BuiltinIconPath(int id);
// Icon `id` from ":/icons"; null when there is none.
QIcon LoadBuiltinIcon(int id);

// Cursor 148, 149 or 150 with its hot spot; `fallback` when the picture is
// missing.
QCursor LoadSkinCursor(int id, Qt::CursorShape fallback = Qt::ArrowCursor);
QPoint CursorHotSpot(int id);

// --- skin folder -----------------------------------------------------------

// The current skin folder, without a trailing slash: the cached value, else
// "Settings"/"SkinFolder", else the program folder (which normally holds no
// skin files, so the built-in skin shows). Never empty after the first call.
QString GetSkinFolder();
// Stores `folder` (may be empty) in the cache and in "Settings"/"SkinFolder".
// The application object then re-creates the button font.
void StoreSkinFolder(const QString& folder);
// Forgets the cached folder, so the next GetSkinFolder reads the settings
// again (tests, and a store changed by another process).
void ResetSkinFolderCache();

// The skin folder's "Vantrel.ini". Skin file names are matched ignoring case,
// as on the systems skins are made on; an exact match wins.
QString IniPath(const QString& folder);

// True when `folder` holds at least one file (not a directory) named vt_*.bmp:
// the folder browser accepts only such folders.
bool FolderHasSkinBitmap(const QString& folder);

// --- colours -----------------------------------------------------------------

// The [Color] value parse: `text` is split at commas (runs of commas are one
// separator, empty pieces skipped); pieces 1 to 3 are read as atoi does into
// red, green and blue, each cut to its low 8 bits; missing pieces are 0. Empty
// text gives `def`. The caller has already cut the text to 19 characters.
ColorRef ParseSkinColor(const QString& text, ColorRef def);

// [Color] `key` of the current skin's INI, the raw value cut at 19 characters.
ColorRef GetSkinColor(const QString& key, ColorRef def);
ColorRef GetSkinColor(const QString& folder, const QString& key, ColorRef def);
inline ColorRef GetSkinColor(const ColorKey& k) { return GetSkinColor(QString::fromLatin1(k.key), k.defaultValue); }

// --- bitmaps -----------------------------------------------------------------

// What a skin bitmap may declare. The panels show at most 184 x 158 pixels
// of a background and 146 x 68 of a button strip (four rows of 17); 512 on a
// side leaves a skin author room for larger panels while one decoded bitmap
// costs at most 1 MiB (4 bytes a pixel). The file bound holds such a bitmap
// at 32 bits a pixel with the largest headers and palette.
inline constexpr QSize kMaxSkinBitmapSize{512, 512};           // pixels
inline constexpr qint64 kMaxSkinBitmapFileSize = 2 * 1024 * 1024;  // bytes

// Reads a skin bitmap file: opened without blocking, a regular file of at
// most kMaxSkinBitmapFileSize bytes whose BMP headers pass
// bmp::ReadBmpHeader (at most kMaxSkinBitmapSize) before it is decoded. A
// null image, and the reason in `*error`, for anything else.
QImage ReadSkinBitmapFile(const QString& path, QString* error = nullptr);

// The skin folder's `fileName` when it exists and loads, else built-in `id`.
// A null image only when the built-in one cannot be loaded either.
QImage LoadSkinBitmap(const QString& fileName, int id);
QImage LoadSkinBitmap(const QString& folder, const QString& fileName, int id);
// Fills `*bitmap`; false only when `bitmap` is null.
bool LoadSkinBitmap(QImage* bitmap, const QString& fileName, int id);

// --- button font -------------------------------------------------------------

struct ButtonFontSpec {
    QString face;       // at most 31 characters
    int weight = 800;   // 800 when "Bold" is non-zero, else 400
    int tenths = 80;    // size in tenths of a point after the 100-dpi rule
    int pixelHeight = 0;  // character height: dpiY x tenths / 720
};
// The caption font described by the [Bottom Buttons] section of the skin in
// `folder` on a screen of `dpi`.
ButtonFontSpec ReadButtonFontSpec(const QString& folder, ScreenDpi dpi);
QFont MakeButtonFont(const ButtonFontSpec& spec);

// --- figures -----------------------------------------------------------------

// A byte count divided by 1000 (`decimal`) or 1024, with two decimals and the
// locale's separators: FormatKilo(1536, false) is "1.50" in en_US. 64-bit, so
// counts beyond 4 GiB show correctly.
QString FormatKilo(std::uint64_t value, bool decimal, const QLocale& locale = QLocale());

// --- dragging ----------------------------------------------------------------

// Where a monitor window dragged to `pos` lands: within 20 pixels of an edge
// of `screen` (the whole screen under the pointer, in the desktop's
// coordinates) it snaps flush to that edge. A window wider or taller than the
// screen ends flush with its right or bottom edge.
QPoint SnapToScreenEdges(QPoint pos, QSize window, const QRect& screen);
// A screen whose top-left corner is the desktop's origin.
inline QPoint SnapToScreenEdges(QPoint pos, QSize window, QSize screen)
{
    return SnapToScreenEdges(pos, window, QRect(QPoint(0, 0), screen));
}

}  // namespace skin
}  // namespace vantrel
