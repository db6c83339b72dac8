#pragma once
// The pure pieces of the main window's display timer (every 500 ms): which
// tray icon shows the last sample, and the tray tooltip text.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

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

// One display-timer tick after the network statistics panel took its sample:
// the icon, the dial-up state and the tooltip. Holds the connect speed and the
// online flag between ticks.
class DisplayTimerLogic {
public:
    // Whether a dial-up connection is up; when `speed` is given it receives the
    // summed connect rate in bits per second (CDialupDetector::IsConnected).
    using DialupCheck = std::function<bool(std::uint32_t* speed)>;

    struct Inputs {
        std::uint64_t sampleSent = 0;      // bytes of the interval just sampled
        std::uint64_t sampleReceived = 0;
        std::uint64_t sentSinceStart = 0;
        std::uint64_t receivedSinceStart = 0;
        int tooltipSetting = 0;            // "Settings"/"ToolTip", read this tick
        QString onlineText;                // the online timer's text
        QString userAddressText;           // the website panel's user address
    };
    struct Result {
        TrayIconId icon = kTrayIconIdle;
        // Set when the connection panel must be told a new connect speed
        // (bits per second; 0 when the connection went down).
        std::optional<std::uint32_t> connectSpeedChange;
        QString tip;
    };

    // The speed is asked for only while offline: once online, it stays what
    // the connection reported when it came up.
    Result Tick(const Inputs& in, const DialupCheck& dialup);

    std::uint32_t ConnectSpeed() const { return m_connectSpeed; }
    bool IsOnline() const { return m_online; }

private:
    std::uint32_t m_connectSpeed = 0;  // bits per second; 0 while not connected
    bool m_online = false;
};

}  // namespace vantrel
