// The display timer's pure pieces: tray icon choice, tooltip texts, the
// keep-alive minute counter, the stored window placement.
#include "app/DisplayTimer.h"
#include "app/KeepAlive.h"
#include "app/WindowPlacement.h"

#include "QtPrinters.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(DisplayTimer, IconChoiceTable)
{
    struct Case {
        std::uint64_t sent, received;
        TrayIconId icon;
    };
    const Case cases[] = {
        {0, 0, kTrayIconIdle},
        {1, 0, kTrayIconSent},
        {0, 1, kTrayIconReceived},
        {1, 1, kTrayIconBoth},
        {5'000'000'000ULL, 0, kTrayIconSent},  // more than 32 bits in one interval
        {0, 1ULL << 32, kTrayIconReceived},     // low 32 bits zero: still traffic
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseTrayIcon(c.sent, c.received), c.icon) << c.sent << "/" << c.received;
}

TEST(DisplayTimer, TooltipTable)
{
    struct Case {
        const char* what;
        TrayTooltipInputs in;
        const char* text;
    };
    const Case cases[] = {
        {"0: bytes since start", {0, 1234, 56789, 0, {}, {}}, "Vantrel - Sent:1234  Received:56789"},
        {"0: past 2 GiB stays positive",
         {0, 3'000'000'000ULL, 5'000'000'000ULL, 0, {}, {}},
         "Vantrel - Sent:3000000000  Received:5000000000"},
        {"0: the largest count", {0, UINT64_MAX, 0, 0, {}, {}},
         "Vantrel - Sent:18446744073709551615  Received:0"},
        {"1: online", {1, 0, 0, 53333, QStringLiteral("1:02:03"), {}},
         "Connected at 53333 bps for 1:02:03."},
        {"1: a fast link stays positive", {1, 0, 0, 3'000'000'000U, QStringLiteral("25:00:00"), {}},
         "Connected at 3000000000 bps for 25:00:00."},
        {"1: offline", {1, 0, 0, 0, QStringLiteral("1:02:03"), {}}, "Vantrel - N/A"},
        {"2: user address", {2, 0, 0, 0, {}, QStringLiteral("192.168.1.20")},
         "Vantrel - User IP: 192.168.1.20"},
        {"2: no address", {2, 0, 0, 0, {}, QStringLiteral("NO IP")}, "Vantrel - User IP: NO IP"},
        {"2: a '%' in the text is not a place", {2, 0, 0, 0, {}, QStringLiteral("%s%d")},
         "Vantrel - User IP: %s%d"},
        {"9: empty", {9, 1, 1, 1, QStringLiteral("x"), QStringLiteral("y")}, ""},
        {"-1: empty", {-1, 1, 1, 1, {}, {}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayTooltipText(c.in), QString::fromUtf8(c.text)) << c.what;
}

// A dial-up link that a test switches; it counts how it was asked.
struct FakeDialup {
    bool connected = false;
    std::uint32_t speed = 0;
    int askedWithSpeed = 0;
    int askedWithout = 0;
    DisplayTimerLogic::DialupCheck Check()
    {
        return [this](std::uint32_t* s) {
            if (s) {
                ++askedWithSpeed;
                *s = connected ? speed : 0;
            } else {
                ++askedWithout;
            }
            return connected;
        };
    }
};

TEST(DisplayTimer, TicksWithAFakeDialupLink)
{
    FakeDialup link;
    DisplayTimerLogic logic;
    DisplayTimerLogic::Inputs in;
    in.tooltipSetting = 1;
    in.onlineText = QStringLiteral("0:00:01");

    // Offline: "N/A", the speed is asked for, nothing to tell the panel.
    auto r = logic.Tick(in, link.Check());
    EXPECT_EQ(r.tip, QStringLiteral("Vantrel - N/A"));
    EXPECT_FALSE(r.connectSpeedChange.has_value());
    EXPECT_EQ(link.askedWithSpeed, 1);

    // The link comes up at 53,333 bps: the panel is told once.
    link.connected = true;
    link.speed = 53333;
    r = logic.Tick(in, link.Check());
    ASSERT_TRUE(r.connectSpeedChange.has_value());
    EXPECT_EQ(*r.connectSpeedChange, 53333u);
    EXPECT_EQ(r.tip, QStringLiteral("Connected at 53333 bps for 0:00:01."));

    // While online the speed is not asked again, nor told again.
    link.speed = 1;
    r = logic.Tick(in, link.Check());
    EXPECT_FALSE(r.connectSpeedChange.has_value());
    EXPECT_EQ(link.askedWithSpeed, 2);
    EXPECT_EQ(link.askedWithout, 1);
    EXPECT_EQ(logic.ConnectSpeed(), 53333u);

    // Down: the panel gets 0 and the tooltip says N/A again.
    link.connected = false;
    r = logic.Tick(in, link.Check());
    ASSERT_TRUE(r.connectSpeedChange.has_value());
    EXPECT_EQ(*r.connectSpeedChange, 0u);
    EXPECT_EQ(r.tip, QStringLiteral("Vantrel - N/A"));
    EXPECT_FALSE(logic.IsOnline());

    // A PPP link that reports no rate is up with speed 0: online, tooltip N/A.
    link.connected = true;
    link.speed = 0;
    r = logic.Tick(in, link.Check());
    ASSERT_TRUE(r.connectSpeedChange.has_value());
    EXPECT_EQ(*r.connectSpeedChange, 0u);
    EXPECT_TRUE(logic.IsOnline());
    EXPECT_EQ(r.tip, QStringLiteral("Vantrel - N/A"));
}

TEST(DisplayTimer, TickPicksIconAndTooltipFromThePanelsFigures)
{
    FakeDialup link;
    DisplayTimerLogic logic;
    DisplayTimerLogic::Inputs in;
    in.sampleSent = 0;
    in.sampleReceived = 700;
    in.sentSinceStart = 3'000'000'000ULL;
    in.receivedSinceStart = 42;
    in.userAddressText = QStringLiteral("NO IP");

    in.tooltipSetting = 0;
    auto r = logic.Tick(in, link.Check());
    EXPECT_EQ(r.icon, kTrayIconReceived);
    EXPECT_EQ(r.tip, QStringLiteral("Vantrel - Sent:3000000000  Received:42"));

    in.tooltipSetting = 2;
    in.sampleSent = 1;
    r = logic.Tick(in, link.Check());
    EXPECT_EQ(r.icon, kTrayIconBoth);
    EXPECT_EQ(r.tip, QStringLiteral("Vantrel - User IP: NO IP"));

    in.tooltipSetting = 9;
    r = logic.Tick(in, link.Check());
    EXPECT_TRUE(r.tip.isEmpty());
}

TEST(KeepAlive, CountsOnlyWhileOnAndKeepsItsPlace)
{
    KeepAliveCounter k;
    // Off: minutes pass without counting.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(k.OnMinute(false));
    EXPECT_EQ(k.Minutes(), 0u);
    // On: the request goes out at the fifth minute.
    EXPECT_FALSE(k.OnMinute(true));
    EXPECT_FALSE(k.OnMinute(true));
    EXPECT_FALSE(k.OnMinute(true));
    EXPECT_EQ(k.Minutes(), 3u);
    // Off for a while: the count stays at 3.
    EXPECT_FALSE(k.OnMinute(false));
    EXPECT_FALSE(k.OnMinute(false));
    EXPECT_EQ(k.Minutes(), 3u);
    // On again: two more minutes complete the five.
    EXPECT_FALSE(k.OnMinute(true));
    EXPECT_TRUE(k.OnMinute(true));
    EXPECT_EQ(k.Minutes(), 0u);
    // And then every fifth minute.
    int due = 0;
    for (int i = 0; i < 20; ++i)
        due += k.OnMinute(true) ? 1 : 0;
    EXPECT_EQ(due, 4);
}

TEST(WindowPlacement, EncodesTheDocumentedBytes)
{
    WindowPlacement p;
    p.showCmd = WindowPlacement::kShowNormal;
    p.normal = QRect(40, 30, 184, 425);
    EXPECT_EQ(p.Encode().toHex(),
              QByteArray("2c0000000000000001000000ffffffffffffffffffffffffffffffff"
                         "280000001e000000e0000000c7010000"));
    const auto back = WindowPlacement::Decode(p.Encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->normal, p.normal);
    EXPECT_EQ(back->showCmd, 1);
}

TEST(WindowPlacement, RejectsWrongLengthsAndSurvivesOddRectangles)
{
    const QByteArray good = [] {
        WindowPlacement p;
        p.normal = QRect(-10, 5, 184, 425);
        return p.Encode();
    }();
    EXPECT_FALSE(WindowPlacement::Decode({}).has_value());
    EXPECT_FALSE(WindowPlacement::Decode(good.left(43)).has_value());       // truncated
    EXPECT_FALSE(WindowPlacement::Decode(good + '\0').has_value());          // oversized
    QByteArray badLength = good;
    badLength[0] = 40;                                                       // length field
    EXPECT_FALSE(WindowPlacement::Decode(badLength).has_value());

    // Right and bottom before left and top: the corner is still usable.
    QByteArray inverted = good;
    qToLittleEndian<std::int32_t>(-500, inverted.data() + 36);
    qToLittleEndian<std::int32_t>(INT32_MIN, inverted.data() + 40);
    const auto p = WindowPlacement::Decode(inverted);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->normal.topLeft(), QPoint(-10, 5));
    EXPECT_EQ(p->normal.size(), QSize(0, 0));
}

TEST(WindowPlacement, PlaceOnScreenKeepsTheWindowVisible)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize win(184, 425);
    EXPECT_EQ(PlaceOnScreen({40, 30}, win, screen), QPoint(40, 30));
    EXPECT_EQ(PlaceOnScreen({1096, 599}, win, screen), QPoint(1096, 599));  // flush corner
    EXPECT_EQ(PlaceOnScreen({5000, 5000}, win, screen), QPoint(1096, 599));
    EXPECT_EQ(PlaceOnScreen({-300, -20}, win, screen), QPoint(0, 0));
    EXPECT_EQ(PlaceOnScreen({INT32_MIN, INT32_MAX}, win, screen), QPoint(0, 599));
    // Taller than the area: the top edge stays on it.
    EXPECT_EQ(PlaceOnScreen({10, 10}, QSize(184, 2000), screen), QPoint(10, 0));
}

TEST(WindowPlacement, AStoredPlacementComesBackOntoAScreenThatExists)
{
    const QSize win(184, 425);
    const ScreenArea left{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1};
    const ScreenArea right{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 1};
    const ScreenArea shortRight{{1920, 0, 1920, 600}, {1920, 0, 1920, 600}, 1};
    const struct {
        const char* what;
        QList<ScreenArea> screens;
        QPoint stored;
        QPoint placed;
    } cases[] = {
        {"wholly on the second screen", {left, right}, {2600, 300}, {2600, 300}},
        {"across both screens", {left, right}, {1850, 300}, {1850, 300}},
        {"under the left screen's panel", {left, right}, {40, 1000}, {40, 1050 - 425}},
        {"second screen gone", {left}, {2600, 300}, {1920 - 184, 300}},
        {"far beyond every screen", {left, right}, {90000, -90000}, {3840 - 184, 0}},
        // Below the shorter right screen, where the desktop's bounding box
        // still reaches: onto the nearest screen, wholly.
        {"in the hole beside a shorter screen", {left, shortRight}, {2500, 800}, {2500, 600 - 425}},
        {"no screens at all", {}, {2500, 800}, {2500, 800}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnScreens(c.stored, win, c.screens), c.placed) << c.what;
}

TEST(WindowPlacement, StoredInDevicePixelsOnAScaledScreen)
{
    // Two 1920 x 1080 screens at scale 2: Qt keeps each screen's corner and
    // halves its size.
    const ScreenArea left{{0, 0, 960, 540}, {0, 0, 960, 540}, 2};
    const ScreenArea right{{1920, 0, 960, 540}, {1920, 0, 960, 540}, 2};
    EXPECT_EQ(ToDevicePixels({500, 100}, left), QPoint(1000, 200));
    EXPECT_EQ(ToDevicePixels({2420, 100}, right), QPoint(2920, 200));
    EXPECT_EQ(FromDevicePixels({2920, 200}, right), QPoint(2420, 100));
    const QSize win(184, 425);  // 368 x 850 device pixels
    // The spot an unscaled monitor stored, in the same place on the screen.
    EXPECT_EQ(PlaceOnScreens({100, 100}, win, {left, right}), QPoint(50, 50));
    EXPECT_EQ(PlaceOnScreens({2920, 200}, win, {left, right}), QPoint(2420, 100));
    // Too low for the doubled window: moved up until it fits, 1080 - 850.
    EXPECT_EQ(PlaceOnScreens({1000, 400}, win, {left, right}), QPoint(500, 115));
}

}  // namespace
