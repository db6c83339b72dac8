#include "core/FontRules.h"
#include "app/OptimizationAlert.h"
#include "core/ServerAddress.h"
#include "core/Strings.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

constexpr std::uint32_t kDay = 86400;
constexpr std::uint32_t kNow = 1'800'000'000;  // 2027-01-15

TEST(OptimizationAlert, DecisionTable)
{
    struct Case {
        const char* what;
        std::uint32_t last;
        bool show;
        bool store;
    };
    const Case cases[] = {
        {"first start", 0, true, true},
        {"shown a moment ago", kNow - 10, false, false},
        {"30 days ago", kNow - 30 * kDay, false, false},
        {"30 days and 23 hours ago", kNow - 31 * kDay + 3600, false, false},
        {"31 days ago", kNow - 31 * kDay, true, true},
        {"a year ago", kNow - 365 * kDay, true, true},
        {"a day in the future (clock set back)", kNow + kDay, true, true},
        {"a year in the future", kNow + 365 * kDay, true, true},
    };
    for (const Case& c : cases) {
        const AlertDecision d = DecideOptimizationAlert(kNow, c.last);
        EXPECT_EQ(d.show, c.show) << c.what;
        EXPECT_EQ(d.storeNow, c.store) << c.what;
    }
}

TEST(FontRules, PanelAndButtonSizesAt96And120Dpi)
{
    // 96 dpi: 8 points = 80 tenths = 10 pixels; 120 dpi: 64 tenths = 10 pixels.
    EXPECT_EQ(FontTenths(8, 96), 80);
    EXPECT_EQ(FontTenths(8, 100), 80);
    EXPECT_EQ(FontTenths(8, 101), 64);
    EXPECT_EQ(FontTenths(8, 120), 64);
    EXPECT_EQ(PointFontPixelHeight(80, 96), 10);
    EXPECT_EQ(PointFontPixelHeight(64, 120), 10);
    // A 10-point button font: 100 tenths at 96 dpi (13 px), 80 tenths at 120 (13 px).
    EXPECT_EQ(PointFontPixelHeight(FontTenths(10, 96), 96), 13);
    EXPECT_EQ(PointFontPixelHeight(FontTenths(10, 120), 120), 13);
    EXPECT_EQ(MakePanelFont({96, 96}).pixelSize(), 10);
    EXPECT_EQ(MakePanelFont({144, 144}).pixelSize(), 12);
}

TEST(Strings, TableAndServerAddress)
{
    EXPECT_EQ(strings::Load(strings::IDS_NO_IP), QStringLiteral("NO IP"));
    EXPECT_EQ(strings::Load(strings::IDS_NA), QStringLiteral("N/A"));
    EXPECT_EQ(strings::AppTitle(), QStringLiteral("Vantrel"));
    EXPECT_TRUE(strings::Load(999).isEmpty());

    qputenv("VANTREL_CONTENT_URL", "http://127.0.0.1:8080/");
    EXPECT_EQ(strings::Load(strings::IDS_VERSION_URL),
              QStringLiteral("http://127.0.0.1:8080/vantrel.ver"));
    EXPECT_EQ(ContentUrl(QStringLiteral("/x")), QStringLiteral("http://127.0.0.1:8080/x"));
    qunsetenv("VANTREL_CONTENT_URL");
    EXPECT_EQ(strings::Load(strings::IDS_OPTIMIZER_URL),
              QString::fromLatin1(kDefaultContentServer) + QStringLiteral("/sv_info.html"));
    EXPECT_EQ(CustomerNumber(), 0);
}

}  // namespace
