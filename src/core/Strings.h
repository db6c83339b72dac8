#pragma once
// The program's one table of user-visible texts, keyed by string number, so no
// text is written twice. Texts that carry the maker's server address are built
// from ContentServerBase() (see ServerAddress.h).
#include <QString>

namespace vantrel::strings {

enum Id : int {
    IDS_SOCKETS_INIT_FAILED = 104,
    IDS_STARTUP_SHORTCUT = 108,
    IDS_OPTIONS = 109,
    IDS_RUN_TEST = 110,
    IDS_CHARSET = 112,
    IDS_INIT_URL = 113,
    IDS_OPTIMIZER_URL = 114,
    IDS_ADVANCED = 117,
    IDS_PANEL_FONT_FACE = 118,
    IDS_CLOSE = 119,
    IDS_WORKING = 120,
    IDS_CANCELING = 121,
    IDS_PANEL_TOOLTIP = 122,
    IDS_URL = 123,
    IDS_REPORT_HEADING = 124,
    IDS_REPORT_TABLE_HEADING = 125,
    IDS_OPTIMIZATION_ALERT = 126,
    IDS_NO_IP = 129,
    IDS_NA = 130,
    IDS_CONNECTING = 131,
    IDS_DOWNLOADING = 132,
    IDS_TIP_BYTES = 134,
    IDS_TIP_NA = 135,
    IDS_TIP_CONNECTED = 136,
    IDS_TIP_USER_IP = 137,
    IDS_REPORT_TOO_FEW = 138,
    IDS_CANCELING_TEST = 139,
    IDS_SEND = 144,
    IDS_RECEIVE = 145,
    IDS_ERROR_STARTING_DOWNLOAD = 146,
    IDS_OPTIMIZATION_CAPTION = 151,
    IDS_REPORT_FONT = 152,
    IDS_REPORT_HEADING_FONT = 153,
    IDS_REPORT_FOOTER = 154,
    IDS_CLEARPACE_URL = 155,
    IDS_REPORT_LINK_URL = 157,
    IDS_REPORT_IMAGE_URL = 158,
    IDS_TRACE_CANCELED = 159,
    IDS_TRACE_FINISHED = 160,
    IDS_COL_HOP = 161,
    IDS_COL_WEBSITE = 162,
    IDS_COL_IP_ADDRESS = 163,
    IDS_COL_RT1 = 164,
    IDS_COL_RT2 = 165,
    IDS_COL_RT3 = 166,
    IDS_WHOIS_RUNNING = 167,
    IDS_WHOIS_FAILED = 168,
    IDS_TIME_RECEIVE_FAILED = 172,
    IDS_BROWSE_SKINS = 173,
    IDS_SOCKET_FAILED = 174,
    IDS_CLOCK_UPDATED = 175,
    IDS_VERSION = 179,
    IDS_MSG_VIEW_URL = 181,
    IDS_MSG_CLICK_URL = 182,
    IDS_VERSION_URL = 183,
    IDS_NEW_VERSION = 184,
    IDS_APP_TITLE = 57344,
};

// Texts of the program that have no string number of their own.
inline constexpr const char* kUnableToStartThread = "Unable to start background thread";
inline constexpr const char* kCouldNotCreateBanner = "Could not create banner window!";
inline constexpr const char* kUnableToCreateBanner = "Unable to create Banner windows";
inline constexpr const char* kSnmpError = "SNMP Error\n\nStatus: %d\nIndex: %d";
// Trace route: no probe socket could be opened (%1: the calls and errors).
inline constexpr const char* kTraceNoSocket = "Could not start Trace Route: %1";
// Speed test: a test that did not run to its end (%1: the reason), and the
// reason when the server's answer brought no byte in the whole test.
inline constexpr const char* kSpeedTestFailed = "The speed test failed: %1.";
inline constexpr const char* kSpeedTestNoData = "the server sent no data";
// The speed report found a history that cannot be read (%1: the file and why).
inline constexpr const char* kReportHistoryUnreadable =
    "The speed-test results could not be read, so no report was written.\n%1";
// The speed report was written but no browser took it (%1: the page's path).
inline constexpr const char* kReportNotOpened =
    "The report was written to %1, but no web browser could be opened to show it.";
// WhoIs and clock synchronisation: a clock that could not be set is reported,
// never confirmed.
inline constexpr const char* kClockNoPrivilege =
    "Your System's clock was not changed: Vantrel has no privilege to set it, and no time "
    "service was available to set it.";
inline constexpr const char* kClockRefused =
    "Your System's clock was not changed: the time service refused to set it.\n\n%s";
// A server's time before the build day or 68 years after it (%1: that time).
inline constexpr const char* kClockInvalidTime =
    "Your System's clock was not changed: the time server sent a time that cannot be right (%1).";
// "Sync System Clock" when no time server is set or it cannot be reached
// (%1: what failed, e.g. "connect to 192.0.2.1 port 37: Connection refused").
inline constexpr const char* kClockServerUnreachable =
    "Your System's clock was not changed: the time server could not be reached (%1).";
// Asked before a step of more than an hour (%1: the whole hours, "1 hour", "3 hours").
inline constexpr const char* kClockBehindAsk = "The clock is %1 behind the server. Set it?";
inline constexpr const char* kClockAheadAsk = "The clock is %1 ahead of the server. Set it?";
inline constexpr const char* kWhoIsHint = "(e.g. \"example.com\")";
inline constexpr const char* kWhoIsPageExplanation =
    "Choose the WhoIs server that best matches the domain names you look up most. One "
    "registry's server holds the main database for .COM, .NET and .ORG names.";
inline constexpr const char* kWhoIsPageRecommendation =
    "The default server, whois.internic.net, answers for many domain types.";
// Below an answer that is not whole, or in place of an empty one.
inline constexpr const char* kWhoIsEmptyAnswer = "The WhoIs server closed the connection without an answer.";
inline constexpr const char* kWhoIsCutShort = "The WhoIs server did not finish its answer in time.";
// %1: the failing call and its reason.
inline constexpr const char* kWhoIsReceiveFailed = "The connection to the WhoIs server failed: %1";
// A server typed on the Who Is or Time Sync page that does not read as "host" or "host:port".
inline constexpr const char* kToolServerInvalid =
    "Please enter a server name, or a name and a port from 1 to 65535 (\"host:port\").";
// Options sheet.
inline constexpr const char* kEnterInteger = "Please enter an integer.";
inline constexpr const char* kIgnorePageExplanation =
    "You can select IP Addresses to ignore if they always appear in your \"Website Stats\".  "
    "You can also right-click on Vantrel and select \"Add IP to Ignore List\" to easily add "
    "them to the list.";
// The ignore list could not be stored (%1: the file and the reason).
inline constexpr const char* kIgnoreListNotSaved = "The IP ignore list could not be saved.\n\n%1";
// General page: how the website is chosen (settings "Settings"/"WebsiteRule").
inline constexpr const char* kWebsiteRuleLabel = "Website:";
inline constexpr const char* kWebsiteRuleLast = "Last connection";
inline constexpr const char* kWebsiteRuleBusiest = "Busiest connection";
// The General page's choice of the links whose traffic is counted.
inline constexpr const char* kCountTrafficOf = "Count Traffic Of";
inline constexpr const char* kCountAutomatic = "A&utomatic";
inline constexpr const char* kCountThese = "These &interfaces:";
inline constexpr const char* kCountAbsent = "%1 (not present)";
// Website panel: the address field's tooltip line (%1: milliseconds).
inline constexpr const char* kRoundTripTime = "Round trip: %1 ms";
// Statistics and connection panels: the exact count behind a figure the field
// shows rounded (%1: the count with the locale's digit grouping).
inline constexpr const char* kExactBitsPerSecond = "%1 bits per second";
inline constexpr const char* kExactBytesSent = "%1 bytes sent since start";
inline constexpr const char* kExactBytesReceived = "%1 bytes received since start";
// ... when there is a website but the kernel has not measured its round trip.
inline constexpr const char* kRoundTripUnknown = "Round trip: unknown";
// The help page of a context could not be opened (%1: its path).
inline constexpr const char* kHelpNotOpened = "The help page %1 could not be opened.";
inline constexpr const char* kTimeSyncExplanation =
    "Vantrel can connect to any time server to get the exact time and adjust your system's "
    "clock to keep it current.";
// The start-up message dialog (resource 181).
inline constexpr const char* kMessageWebsite = "Website";

// The text of string `id`; an empty string for a number the table does not hold.
QString Load(int id);

// Shorthand for the application title, string 57344.
inline QString AppTitle() { return Load(IDS_APP_TITLE); }

}  // namespace vantrel::strings
