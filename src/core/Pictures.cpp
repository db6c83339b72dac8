/*
 * Decodes images by one named format, from a device or from a path.
 */
#include "core/Pictures.h"

#include <QFile>
#include <QImageReader>

namespace vantrel {

QImage DecodePicture(QIODevice* device, const char* format)
{
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage ReadPicture(const QString& path, const char* format)
{
    QFile file(path);
    // A file that cannot be opened yields a null image, as undecodable bytes do.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodePicture(&file, format);
}

}  // namespace vantrel
