#pragma once
// The content server's protocol as pure functions: request bodies out, reply
// bodies in. Nothing here touches the network, a file or a setting.
//
// Text replies are split at line feeds; the line feed is not part of the line
// and a carriage return before it stays. "Blanks" are spaces, tabs, carriage
// returns and line feeds.
//
// Version file ("/vantrel.ver", GET):
//   line 1  the newest version, trimmed        "2.52\r\n"   (digits and dots only)
//   line 2  what to open to download it        "http://host/get.html\r\n"
//   further lines are ignored.
//
// Init reply ("/vt_init.asp", POST): one keyword per line, at the very start of
// the line (exact case), the value is the rest of the line:
//   VIEW TIME:30                    seconds per banner (leading digits; 0 -> 60)
//   VTMSG ID:17                     pending message id
//   VTMSG URL:http://host/news      pending link
//   VTMSG TEXT:First\nSecond        a message (id, link, text) when the id is not 0
//   LBUTTON:Caption;http://host/l   left link button; the link is also the pending link
//   RBUTTON:Caption;http://host/r   right link button; likewise
// Any other line is skipped.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel::content {

// The one version number: the project's, given by CMake (About, the package
// and the server all see the same).
inline constexpr const char* kProductVersion = VANTREL_VERSION;
inline constexpr int kProductId = 1;
inline constexpr int kDefaultViewTime = 60;  // seconds
// The timer takes milliseconds in an int: longer view times are cut to this.
inline constexpr int kMaxViewTime = 2147483;  // seconds, about 24.8 days

// Text replies are a few lines; anything beyond this is refused whole.
inline constexpr qsizetype kMaxReplyBytes = 64 * 1024;

QList<QByteArrayView> SplitLines(QByteArrayView body);
QByteArrayView Trim(QByteArrayView text);
QByteArrayView LeftTrim(QByteArrayView text);
QByteArrayView RightTrim(QByteArrayView text);

// The server's text: UTF-8 where it is valid, else Latin-1 (the 8-bit code
// page of the server's original clients).
QString DecodeText(QByteArrayView bytes);

// Leading decimal digits, saturating at INT_MAX; 0 when there are none.
int LeadingDigits(QByteArrayView text);
// atoi's rules (an optional sign, then digits), saturating instead of overflowing.
int AtoiSaturating(QByteArrayView text);

struct VersionFile {
    QString newest;  // line 1, trimmed: a version number
    QString link;    // line 2, trimmed; empty when missing
};
// Whether a trimmed line reads as a version number: one to four groups of
// decimal digits joined by dots ("2.52", "3", "2.51.1"), at most
// kMaxVersionChars characters.
inline constexpr qsizetype kMaxVersionChars = 16;
bool IsVersionNumber(QByteArrayView text);
// nullopt ("no line") when the body has no first line or its first line,
// trimmed, is not a version number: a blank line, or the HTML page of a
// parked domain or captive portal that answers 200 for any path.
std::optional<VersionFile> ParseVersionFile(QByteArrayView body);
// Any difference from kProductVersion counts, an older number too.
bool IsOtherVersion(const QString& newest);

struct InitAction {
    enum class Kind { ViewTime, Message, LeftButton, RightButton };
    Kind kind;
    int number = 0;  // ViewTime: seconds (never 0); Message: id (never 0)
    QString first;   // Message: link; buttons: caption
    QString second;  // Message: text; buttons: link
};
// The actions of an init reply, in the order of its lines.
std::vector<InitAction> ParseInitReply(QByteArrayView body);

// "oem=%d&prod_id=%d&version=%s&startcount=%d", then "&ozm=" and the tracking
// line when one is given. The line comes from a file: it is form-encoded, so
// it cannot add or change fields.
QByteArray InitRequestBody(int oem, int startCount, const std::optional<QByteArray>& trackingLine);
// "customer_id=%d&oem=%d&banner=%d"
QByteArray BannerRequestBody(int customer, int oem, int banner);

// The first line of the first-start tracking file, trimmed; nullopt when the
// file has no line.
std::optional<QByteArray> TrackingLine(QByteArrayView fileHead);

// The message text as shown: the two characters backslash and n become a line
// break; carriage returns (a CRLF server's line ends) are dropped.
QString ExpandLineBreaks(const QString& text);

// The new-version question (string 184) for this version and the server's.
QString NewVersionQuestion(const QString& newest);

}  // namespace vantrel::content
