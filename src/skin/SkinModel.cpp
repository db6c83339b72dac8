#include "skin/SkinModel.h"

#include "core/Pictures.h"
#include "core/SettingsStore.h"
#include "platform/Paths.h"
#include "skin/BmpHeader.h"
#include "skin/SkinIni.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPixmap>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The first name in the folder's order that equals fileName ignoring
    // case. Compared directly, not through a name filter: a filter is a
    // wildcard pattern, compiled to a regular expression whose engine and
    // compiled code would stay in the monitor's memory (about 0.5 MB).
    QDir dir(folder);
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name);
    for (const QString& name : dir.entryList())
        if (name.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return exact;
}

}  // namespace

QString BuiltinBitmapPath(int id)
{
    return QStringLiteral(":/bitmaps/%1.bmp").arg(id);
}

QString BuiltinCursorPath(int id)
{
    return QStringLiteral(":/cursors/%1.bmp").arg(id);
}

QString BuiltinIconPath(int id)
{
    return QStringLiteral(":/icons/%1.bmp").arg(id);
}

QIcon LoadBuiltinIcon(int id)
{
    const QImage picture = ReadPicture(BuiltinIconPath(id), "bmp");
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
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
    // Every panel asks for the same few cursors: one picture each, shared by
    // all (a QCursor copy shares its data). Made and used on the GUI thread.
    static QHash<int, QCursor> made;
    if (const auto it = made.constFind(id); it != made.constEnd())
        return *it;
    const QPixmap picture = QPixmap::fromImage(ReadPicture(BuiltinCursorPath(id), "bmp"));
    if (picture.isNull())
        return QCursor(fallback);
    const QPoint hot = CursorHotSpot(id);
    return *made.insert(id, QCursor(picture, hot.x(), hot.y()));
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

QImage ReadSkinBitmapFile(const QString& path, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return QImage();
    };
    // Without blocking: a named pipe in a skin folder must not freeze the
    // monitor in open(). Only a regular file is read, and only up to the bound.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QStringLiteral("open: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(QStringLiteral("fstat: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (st.st_size > kMaxSkinBitmapFileSize)
        return fail(QStringLiteral("%1 bytes, more than the %2 a skin bitmap may have")
                        .arg(qint64(st.st_size))
                        .arg(kMaxSkinBitmapFileSize));
    // One byte more than the bound shows a file that grew meanwhile.
    QByteArray bytes(qsizetype(kMaxSkinBitmapFileSize) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(QStringLiteral("read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break;
        got += n;
    }
    if (got > kMaxSkinBitmapFileSize)
        return fail(QStringLiteral("more than the %1 bytes a skin bitmap may have").arg(kMaxSkinBitmapFileSize));
    bytes.truncate(got);

    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const bmp::BmpHeaderResult header =
        bmp::ReadBmpHeader(std::span<const std::uint8_t>(data, std::size_t(bytes.size())), kMaxSkinBitmapSize);
    if (!header.info)
        return fail(header.error);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage image = DecodePicture(&buffer, "bmp");
    if (image.isNull())
        return fail(QStringLiteral("not a readable bitmap"));
    if (image.size() != QSize(header.info->width, header.info->height))
        return fail(QStringLiteral("decoded as %1 x %2 pixels where the header declares %3 x %4")
                        .arg(image.width())
                        .arg(image.height())
                        .arg(header.info->width)
                        .arg(header.info->height));
    return image;
}

QImage LoadSkinBitmap(const QString& folder, const QString& fileName, int id)
{
    QImage image;
    const QString path = SkinFilePath(folder, fileName);
    // A name that exists but is no usable bitmap falls back to the built-in
    // one as an absent file does; the log says why.
    if (QFileInfo::exists(path)) {
        QString error;
        image = ReadSkinBitmapFile(path, &error);
        if (image.isNull())
            qCWarning(lcSkinIni, "%s; using the built-in bitmap", qPrintable(error));
    }
    if (image.isNull())
        image = ReadPicture(BuiltinBitmapPath(id), "bmp");
    // A palette picture stays one byte a pixel (the painter draws it through
    // its colour table, a quarter of the memory of 32 bits a pixel); any
    // other depth takes the painter's native format.
    if (!image.isNull() && image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_Indexed8)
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

QPoint SnapToScreenEdges(QPoint pos, QSize window, const QRect& screen)
{
    constexpr int kSnap = 20;  // pixels
    const int left = screen.left();
    const int top = screen.top();
    const int right = left + screen.width();  // one past the last column
    const int bottom = top + screen.height();
    int x = pos.x();
    int y = pos.y();
    if (x < left + kSnap)
        x = left;
    if (x > right - (window.width() + kSnap))
        x = right - window.width();
    if (y < top + kSnap)
        y = top;
    if (y > bottom - (window.height() + kSnap))
        y = bottom - window.height();
    return QPoint(x, y);
}

}  // namespace vantrel::skin
