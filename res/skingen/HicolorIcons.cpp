#include "HicolorIcons.h"

#include <QDir>

#include <cstdio>

namespace skingen {

bool WriteHicolorIcons(const QString& outFolder, const std::function<QImage(int size)>& draw)
{
    bool ok = true;
    for (const int size : kHicolorSizes) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(outFolder).arg(size);
        const QString path = folder + QStringLiteral("/vantrel.png");
        const QImage icon = draw(size);
        if (icon.size() != QSize(size, size)) {
            std::fprintf(stderr, "skingen: the %dx%d icon was drawn %dx%d\n", size, size,
                         icon.width(), icon.height());
            ok = false;
            continue;
        }
        // Straight (not premultiplied) alpha: PNG stores it so, and icon
        // loaders expect the transparent corners to stay transparent.
        if (!QDir().mkpath(folder) ||
            !icon.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}

}  // namespace skingen
