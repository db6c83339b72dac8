/*
 * Turns a string number into its text. Load looks the number up in the plain-text table first,
 * then in the table of URL paths. A URL path is joined to the base address from ContentServerBase.
 * That base comes from the VANTREL_CONTENT_URL environment variable, which is read again on every
 * call, or from kDefaultContentServer when the variable is unset or empty. Trailing slashes are
 * cut from the base, so each path, which starts with '/', joins it with a single slash.
 */
#include "core/Strings.h"

#include "core/ServerAddress.h"

#include <QHash>

namespace vantrel {

QString ContentServerBase()
{
    // An unset variable and one set to the empty string both give an empty QString here, so both
    // fall back to the default.
    QString base = qEnvironmentVariable("VANTREL_CONTENT_URL");
    if (base.isEmpty())
        return QString::fromLatin1(kDefaultContentServer);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString ContentUrl(const QString& path)
{
    // No separator is added here; every entry of kUrlPaths begins with '/'.
    return ContentServerBase() + path;
}

int CustomerNumber()
{
    return 0;
}

}  // namespace vantrel

namespace vantrel::strings {
namespace {

// Pairs a string number with its text as a string literal; both tables are arrays of these.
struct Entry {
    int id;
    const char* text;
};

// Texts shown as they stand. URL strings are built in Load().
constexpr Entry kTable[] = {
    {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
    {IDS_STARTUP_SHORTCUT, "%s/vantrel.desktop"},
    {IDS_OPTIONS, "Options"},
    {IDS_RUN_TEST, "<= Run Test"},
    {IDS_CHARSET, "iso-8859-1"},
    {IDS_ADVANCED, "Advanced"},
    {IDS_PANEL_FONT_FACE, "Arial"},
    {IDS_CLOSE, "Close"},
    {IDS_WORKING, "Working..."},
    {IDS_CANCELING, "Canceling..."},
    {IDS_PANEL_TOOLTIP, "Right-click for more Options"},
    {IDS_URL, "URL"},
    {IDS_REPORT_HEADING, "Performance Measurement Report"},
    {IDS_REPORT_TABLE_HEADING, "Last 10 Clearpace Results"},
    {IDS_OPTIMIZATION_ALERT,
     "Your Internet Connection has not been optimized\nby Sorvane. Select YES to learn more."},
    {IDS_NO_IP, "NO IP"},
    {IDS_NA, "N/A"},
    {IDS_CONNECTING, "Connecting to Server..."},
    {IDS_DOWNLOADING, "Downloading File..."},
    {IDS_TIP_BYTES, "Vantrel - Sent:%llu  Received:%llu"},
    {IDS_TIP_NA, "Vantrel - N/A"},
    {IDS_TIP_CONNECTED, "Connected at %d bps for %s."},
    {IDS_TIP_USER_IP, "Vantrel - User IP: %s"},
    {IDS_REPORT_TOO_FEW,
     "You need to run Clearpace at least 2 times before\nrunning viewing the report!"},
    {IDS_CANCELING_TEST, "Canceling Test..."},
    {IDS_SEND, "Send"},
    {IDS_RECEIVE, "Receive"},
    {IDS_ERROR_STARTING_DOWNLOAD, "Error starting download!"},
    {IDS_OPTIMIZATION_CAPTION, "Optimization Alert!"},
    {IDS_REPORT_FONT, "Arial"},
    {IDS_REPORT_HEADING_FONT, "Comic Sans MS"},
    {IDS_REPORT_FOOTER, "Vantrel by Orvell Software"},
    {IDS_TRACE_CANCELED, "Canceled Trace Route!"},
    {IDS_TRACE_FINISHED, "Finished Trace Route!"},
    {IDS_COL_HOP, "Hop"},
    {IDS_COL_WEBSITE, "Website"},
    {IDS_COL_IP_ADDRESS, "IP Address"},
    {IDS_COL_RT1, "RT 1"},
    {IDS_COL_RT2, "RT 2"},
    {IDS_COL_RT3, "RT 3"},
    {IDS_WHOIS_RUNNING, "Running WhoIs Query..."},
    {IDS_WHOIS_FAILED, "Could not run query for \"%s\""},
    {IDS_TIME_RECEIVE_FAILED, "Could not receive current time from Time Server!"},
    {IDS_BROWSE_SKINS, "Browse for Vantrel Skins"},
    {IDS_SOCKET_FAILED, "Could not create socket!"},
    {IDS_CLOCK_UPDATED, "Your System's clock has been updated to Atomic Time."},
    {IDS_VERSION, "Vantrel Version %s"},
    {IDS_NEW_VERSION,
     "There is a new version of Vantrel available!\n\nThis version on Vantrel is %s.  Vantrel "
     "v%s is now available to download.\n\nWould you like to download and install it now?"},
    {IDS_APP_TITLE, "Vantrel"},
};

// Strings that are URLs on the maker's server: the path only.
constexpr Entry kUrlPaths[] = {
    {IDS_INIT_URL, "/vt_init.asp"},
    {IDS_OPTIMIZER_URL, "/sv_info.html"},
    {IDS_CLEARPACE_URL, "/sv_test.dat"},
    {IDS_REPORT_LINK_URL, "/sv_info.html"},
    {IDS_REPORT_IMAGE_URL, "/images/go_faster.gif"},
    {IDS_MSG_VIEW_URL, "/vw_msg.asp?msg=%d&oem=%d"},
    {IDS_MSG_CLICK_URL, "/clk_msg.asp?msg=%d&oem=%d"},
    {IDS_VERSION_URL, "/vantrel.ver"},
};

}  // namespace

// A linear search of kTable and then kUrlPaths, where the first matching id wins. Table texts are
// decoded as UTF-8, and URL paths as Latin-1 before the base is put in front of them. An id found
// in neither table, such as a number between two enum values, yields an empty QString.
// Placeholders such as %s and %d stay in the text for the caller to fill.
QString Load(int id)
{
    for (const Entry& e : kTable) {
        if (e.id == id)
            return QString::fromUtf8(e.text);
    }
    for (const Entry& e : kUrlPaths) {
        if (e.id == id)
            return ContentUrl(QString::fromLatin1(e.text));
    }
    return {};
}

}  // namespace vantrel::strings
