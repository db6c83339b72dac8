#pragma once
// The program icon in the freedesktop.org icon theme layout, for the menu
// entry and the package: OUTPUT/hicolor/<n>x<n>/apps/vantrel.png.
#include <QImage>
#include <QString>

#include <array>
#include <functional>

namespace skingen {

// The sizes desktops ask the hicolor theme for: 16 to 24 for menus and
// panels, 32 to 64 for launchers, 128 and 256 for software centres.
inline constexpr std::array<int, 8> kHicolorSizes{16, 22, 24, 32, 48, 64, 128, 256};

// Draws the icon with `draw` at every size of kHicolorSizes and writes it
// under `outFolder`. Returns false (and says why on stderr) when a folder or
// file cannot be written, or `draw` gives a picture of another size.
bool WriteHicolorIcons(const QString& outFolder, const std::function<QImage(int size)>& draw);

}  // namespace skingen
