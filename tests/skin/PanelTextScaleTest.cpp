// The panels' fonts at the screen resolution this run was started at (ctest
// runs the program at 96, 144 and 192 dots per inch through QT_FONT_DPI, with
// the monitor's rounding of the scale to a whole factor): the skin is drawn
// at that whole factor, and the text inside its fields must grow by the same
// factor, neither smaller (small figures high in their fields) nor larger.
#include "SkinTestSupport.h"

#include "core/FontRules.h"
#include "skin/SkinModel.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

TEST(PanelTextScale, TextInSkinFieldsFollowsTheSkinsFactor)
{
    test::EnsureApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    if (dpi > 0)
        EXPECT_NEAR(screen->logicalDotsPerInchY() * screen->devicePixelRatio(), dpi, 1.0)
            << "the run is not at the resolution it claims";
    const double factor = screen->devicePixelRatio();
    EXPECT_EQ(factor, std::round(factor)) << "the skin is drawn at a whole factor";

    // In logical pixels (one skin pixel each) the fonts are the ones a 96-dpi
    // screen gets, so in device pixels they are `factor` times as tall.
    const ScreenDpi base{96, 96};
    const QFont panel = MakePanelFont(PrimaryScreenDpi());
    EXPECT_EQ(panel.pixelSize(), MakePanelFont(base).pixelSize());
    EXPECT_EQ(panel.pixelSize() * factor, 10 * factor) << "8 points at 96 dpi: 10 pixels";
    const QFont button = skin::MakeButtonFont(skin::ReadButtonFontSpec(skin::GetSkinFolder(), PrimaryScreenDpi()));
    EXPECT_EQ(button.pixelSize(), skin::MakeButtonFont(skin::ReadButtonFontSpec(skin::GetSkinFolder(), base)).pixelSize());
}

}  // namespace
}  // namespace vantrel
