// The tray icon is set only when its picture changes, and the tip stored
// last tick still goes out with every update, changed picture or not.
#include "app/CTrayIcon.h"
#include "app/DisplayTimer.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>


namespace {

using namespace vantrel;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);  // lives to the end: Qt's own statics go first
}

TEST(TrayIcon, SetOnlyOnChangeWithTheTipOfTheLastTick)
{
    EnsureApplication();
    CTrayIcon icon(kTrayIconIdle);
    ASSERT_TRUE(icon.ShowIcon(kTrayIconIdle));
    EXPECT_EQ(icon.ShownResource(), kTrayIconIdle);
    const qint64 idlePicture = icon.SystemIcon()->icon().cacheKey();

    // Same picture: not set again, but the tip stored since goes out.
    icon.SetTipText(QStringLiteral("Vantrel - Sent:0  Received:0"));
    ASSERT_TRUE(icon.ShowIcon(kTrayIconIdle));
    EXPECT_EQ(icon.SystemIcon()->icon().cacheKey(), idlePicture);
    EXPECT_EQ(icon.ShownTip(), QStringLiteral("Vantrel - Sent:0  Received:0"));

    // A new picture carries the tip stored last.
    icon.SetTipText(QStringLiteral("Vantrel - Sent:512  Received:0"));
    ASSERT_TRUE(icon.ShowIcon(kTrayIconSent));
    EXPECT_EQ(icon.ShownResource(), kTrayIconSent);
    EXPECT_NE(icon.SystemIcon()->icon().cacheKey(), idlePicture);
    EXPECT_EQ(icon.ShownTip(), QStringLiteral("Vantrel - Sent:512  Received:0"));
    const qint64 sentPicture = icon.SystemIcon()->icon().cacheKey();
    ASSERT_TRUE(icon.ShowIcon(kTrayIconSent));
    EXPECT_EQ(icon.SystemIcon()->icon().cacheKey(), sentPicture);

    // Removed, then shown again with the same id: it comes back.
    ASSERT_TRUE(icon.ShowIcon(0));
    EXPECT_EQ(icon.ShownResource(), 0);
    EXPECT_FALSE(icon.SystemIcon()->isVisible());
    ASSERT_TRUE(icon.ShowIcon(kTrayIconSent));
    EXPECT_EQ(icon.ShownResource(), kTrayIconSent);
    EXPECT_TRUE(icon.SystemIcon()->isVisible());
}

}  // namespace
