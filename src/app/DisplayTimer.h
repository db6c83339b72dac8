#pragma once
// The pure pieces of the main window's display timer (every 500 ms): which
// tray icon shows the last sample, and the tray tooltip text.
#include <QString>

#include <cstdint>

namespace vantrel {

// Tray icon ids: the two lights show sending (left) and receiving (right).
enum TrayIconId : int {
    kTrayIconIdle = 156,      // red, red
    kTrayIconSent = 157,      // green, red
    kTrayIconReceived = 158,  // red, green
    kTrayIconBoth = 159,      // green, green
};

// The icon for one sample: the bytes sent and received in the interval.
TrayIconId ChooseTrayIcon(std::uint64_t sentBytes, std::uint64_t receivedBytes);

// What the tooltip may show. Everything is gathered each tick; the "ToolTip"
// setting picks the text.
struct TrayTooltipInputs {
    int setting = 0;                     // "Settings"/"ToolTip", read every tick
    std::uint64_t sentSinceStart = 0;    // bytes since the statistics' first report
    std::uint64_t receivedSinceStart = 0;
    std::uint32_t connectSpeed = 0;      // bits per second; 0 while not connected
    QString onlineText;                  // "h:mm:ss" or "N/A"
    QString userAddressText;             // as the website panel shows it
};

// 0: bytes sent and received; 1: connect speed and online time, or "N/A"
// while not connected; 2: the user's address; anything else: empty.
QString TrayTooltipText(const TrayTooltipInputs& in);

}  // namespace vantrel
