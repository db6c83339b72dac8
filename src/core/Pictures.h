#pragma once

// Pictures read in one named format only.

#include <QImage>
#include <QString>

class QIODevice;

namespace vantrel {

// The picture in `device` read as `format` ("bmp", "png") by that format's
// reader alone; null when the bytes are not a readable picture of it. Left
// to guess, Qt's reader loads every image format plugin (JPEG, GIF, ICO and
// the libraries behind them, about 200 KiB resident) to ask each whether it
// knows the bytes, even for a file whose name says what it is.
QImage DecodePicture(QIODevice* device, const char* format);

// The same for the file or resource at `path`.
QImage ReadPicture(const QString& path, const char* format);

}  // namespace vantrel
