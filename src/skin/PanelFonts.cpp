/*
 * A file-local pointer holds the font provider: SetPanelFonts replaces it, RegisteredPanelFonts
 * returns it.
 */
#include "skin/PanelFonts.h"

namespace vantrel {
namespace {
const IPanelFonts* g_fonts = nullptr;
}  // namespace

void SetPanelFonts(const IPanelFonts* fonts)
{
    g_fonts = fonts;
}

const IPanelFonts* RegisteredPanelFonts()
{
    return g_fonts;
}

}  // namespace vantrel
