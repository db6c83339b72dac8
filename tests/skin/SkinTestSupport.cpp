/*
 * Helpers for the skin tests: the first call creates one QApplication with English (US) as the
 * default locale, and later calls reuse it; pictures are written as BMP files, made as solid RGB32
 * fills, or loaded from built-in bitmaps and converted to RGB32.
 */
#include "SkinTestSupport.h"

#include "skin/SkinModel.h"

#include <QApplication>
#include <QLocale>

namespace vantrel::test {

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // These are static because QApplication keeps argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test_skin";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void WriteBmp(const QString& folder, const QString& name, const QImage& image)
{
    image.save(folder + QLatin1Char('/') + name, "BMP");
}

QImage Solid(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

QImage Builtin(int id)
{
    return QImage(skin::BuiltinBitmapPath(id)).convertToFormat(QImage::Format_RGB32);
}

}  // namespace vantrel::test
