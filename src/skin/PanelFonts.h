#pragma once
// The two fonts the panels draw with. The application object keeps them (a
// skin change rebuilds the button font once for every panel) and registers
// itself here while it lives; without it (a panel shown on its own, as in
// tests) the panels make the same fonts from the current skin.
#include <QFont>

namespace vantrel {

class IPanelFonts {
public:
    virtual ~IPanelFonts() = default;
    virtual QFont PanelFont() const = 0;
    virtual QFont ButtonFont() const = 0;
};

// Not owned; nullptr takes it away. Set and read on the GUI thread.
void SetPanelFonts(const IPanelFonts* fonts);
const IPanelFonts* RegisteredPanelFonts();

}  // namespace vantrel
