#pragma once
// Shared by the skin tests: a GUI application for the process, a temporary
// skin folder, and small picture helpers.
#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace vantrel::test {

// Creates the process's QApplication once (offscreen in ctest).
void EnsureApplication();

// Writes `image` as a BMP file `name` into `folder`.
void WriteBmp(const QString& folder, const QString& name, const QImage& image);

// A solid picture of the given size and colour.
QImage Solid(int w, int h, QColor color);

// The built-in bitmap `id` as the panels hold it.
QImage Builtin(int id);

}  // namespace vantrel::test
