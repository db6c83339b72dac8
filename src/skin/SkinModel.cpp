#include "skin/SkinModel.h"

#include "core/SettingsStore.h"
#include "platform/Paths.h"
#include "skin/SkinIni.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QPixmap>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcSkinIni)

namespace vantrel::skin {
namespace {

QMutex g_folderLock;
QString g_folder;  // the cached skin folder; empty until first asked for

QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The path of the skin file `fileName` in `folder`. Skins are made where file
// names ignore case ("VT_TOP.BMP" is "vt_top.bmp" there, and the folder
// browser accepts either): the exact name wins, else the first file whose
// name matches it ignoring case, else the exact path (absent).
QString SkinFilePath(const QString& folder, const QString& fileName)
{
    const QString exact = folder + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(exact))
        return exact;
    QDir dir(folder);
    dir.setNameFilters({fileName});  // name filters ignore case unless asked not to
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name);
    const QStringList found = dir.entryList();
    return found.isEmpty() ? exact : dir.filePath(found.front());
}

}  // namespace

QString BuiltinBitmapPath(int id)
{
    return QStringLiteral(":/bitmaps/%1.bmp").arg(id);
}

QString BuiltinCursorPath(int id)
{
    return QStringLiteral(":/cursors/%1.png").arg(id);
}

QString BuiltinIconPath(int id)
{
    return QStringLiteral(":/icons/%1.png").arg(id);
}

QPoint CursorHotSpot(int id)
{
    switch (id) {
    case IDC_POINT:
        return QPoint(5, 0);  // the fingertip
    case IDC_HAND:
        return QPoint(5, 2);
    case IDC_GRAB:
        return QPoint(5, 0);
    default:
        return QPoint(0, 0);
    }
}

QCursor LoadSkinCursor(int id, Qt::CursorShape fallback)
{
    // A QPixmap needs the GUI application; vantrelctl has none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QCursor(fallback);
    const QPixmap picture(BuiltinCursorPath(id));
    if (picture.isNull())
        return QCursor(fallback);
    const QPoint hot = CursorHotSpot(id);
    return QCursor(picture, hot.x(), hot.y());
}

QString GetSkinFolder()
{
    QMutexLocker lock(&g_folderLock);
    if (g_folder.isEmpty())
        g_folder = WithoutTrailingSlash(SettingsStore::Instance().Get(settings::SkinFolder));
    if (g_folder.isEmpty())
        g_folder = WithoutTrailingSlash(ProgramFolder());
    return g_folder;
}

void StoreSkinFolder(const QString& folder)
{
    const QString f = WithoutTrailingSlash(folder);
    {
        QMutexLocker lock(&g_folderLock);
        g_folder = f;
    }
    SettingsStore::Instance().Set(settings::SkinFolder, f);
}

void ResetSkinFolderCache()
{
    QMutexLocker lock(&g_folderLock);
    g_folder.clear();
}

QString IniPath(const QString& folder)
{
    return SkinFilePath(folder, QLatin1String(kIniName));
}

bool FolderHasSkinBitmap(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // Files only (symbolic links to files count, as the loader follows them);
    // a directory named vt_x.bmp does not make a skin.
    QDirIterator it(folder, {QStringLiteral("vt_*.bmp")},
                    QDir::Files | QDir::Hidden | QDir::System);
    return it.hasNext();
}

ColorRef ParseSkinColor(const QString& text, ColorRef def)
{
    if (text.isEmpty())
        return def;
    const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    int rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i)
        rgb[i] = AsciiToInt(pieces[i]);
    return Rgb(rgb[0], rgb[1], rgb[2]);
}

ColorRef GetSkinColor(const QString& folder, const QString& key, ColorRef def)
{
    const SkinIni ini = SkinIni::FromFile(IniPath(folder));
    // The value is read into a 20-character buffer: 19 characters are seen.
    return ParseSkinColor(ini.ReadString(QLatin1String(kColorSection), key, QString(), 20), def);
}

ColorRef GetSkinColor(const QString& key, ColorRef def)
{
    return GetSkinColor(GetSkinFolder(), key, def);
}

QImage LoadSkinBitmap(const QString& folder, const QString& fileName, int id)
{
    QImage image;
    const QString path = SkinFilePath(folder, fileName);
    if (QFileInfo(path).isFile()) {
        // The panels show at most 184 x 158 pixels of a skin bitmap; a picture
        // thousands of pixels across would only cost memory (four bytes a
        // pixel once converted), so it is refused before it is decoded.
        constexpr int kMaxSide = 4096;  // pixels
        QImageReader reader(path);
        const QSize size = reader.size();
        if (size.width() > kMaxSide || size.height() > kMaxSide)
            qCWarning(lcSkinIni, "%s is %dx%d pixels, more than %d on a side; using the built-in one",
                      qPrintable(path), size.width(), size.height(), kMaxSide);
        else if (!reader.read(&image))
            qCWarning(lcSkinIni, "%s is not a readable bitmap (%s); using the built-in one",
                      qPrintable(path), qPrintable(reader.errorString()));
    }
    if (image.isNull())
        image.load(BuiltinBitmapPath(id));
    // Painted many times a second: keep it in the painter's native format.
    if (!image.isNull() && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage LoadSkinBitmap(const QString& fileName, int id)
{
    return LoadSkinBitmap(GetSkinFolder(), fileName, id);
}

bool LoadSkinBitmap(QImage* bitmap, const QString& fileName, int id)
{
    if (!bitmap)
        return false;
    *bitmap = LoadSkinBitmap(fileName, id);
    return true;
}

ButtonFontSpec ReadButtonFontSpec(const QString& folder, ScreenDpi dpi)
{
    const SkinIni ini = SkinIni::FromFile(IniPath(folder));
    const QString section = QLatin1String(kButtonSection);
    ButtonFontSpec spec;
    // A 32-character face buffer: 31 characters are taken.
    spec.face = ini.ReadString(section, QStringLiteral("Font"), QStringLiteral("Arial"), 32);
    spec.weight = ini.ReadInt(section, QStringLiteral("Bold"), 1) != 0 ? 800 : 400;
    // Bounded so that the tenths (x 10) and pixels (x dpi) cannot overflow an
    // int: 1,000 points is already far taller than any screen.
    constexpr int kMaxPoints = 1000;
    const int size = std::clamp(ini.ReadInt(section, QStringLiteral("Size"), 8), -kMaxPoints,
                                kMaxPoints);
    spec.tenths = FontTenths(size, dpi.x);
    spec.pixelHeight = PointFontPixelHeight(spec.tenths, dpi.y);
    return spec;
}

QFont MakeButtonFont(const ButtonFontSpec& spec)
{
    if (spec.pixelHeight > 0)
        return MakePixelFont(spec.face, spec.weight, spec.pixelHeight);
    // A size of 0 (or a non-numeric one) asks for the platform's default height.
    QFont f(spec.face);
    f.setWeight(static_cast<QFont::Weight>(spec.weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QString FormatKilo(std::uint64_t value, bool decimal, const QLocale& locale)
{
    const double x = value == 0 ? 0.0
                                : static_cast<double>(value) / (decimal ? 1000.0 : 1024.0);
    return locale.toString(x, 'f', 2);
}

QPoint SnapToScreenEdges(QPoint pos, QSize window, QSize screen)
{
    constexpr int kSnap = 20;  // pixels
    int x = pos.x();
    int y = pos.y();
    if (x < kSnap)
        x = 0;
    if (x > screen.width() - (window.width() + kSnap))
        x = screen.width() - window.width();
    if (y < kSnap)
        y = 0;
    if (y > screen.height() - (window.height() + kSnap))
        y = screen.height() - window.height();
    return QPoint(x, y);
}

}  // namespace vantrel::skin
