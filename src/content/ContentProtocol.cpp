/*
 * Implements the content protocol's parsing and formatting over byte views. Replies are split with
 * SplitLines and trimmed with the blank-only trim helpers, and a value is decoded to QString with
 * DecodeText only once it has been picked out. ParseVersionFile and ParseInitReply are built from
 * these pieces, and the number readers saturate instead of overflowing. The request builders
 * assemble form bodies from integers and the product version, and only the tracking line is
 * percent-encoded.
 */
#include "content/ContentProtocol.h"

#include "core/Strings.h"

#include <QStringDecoder>

#include <climits>

namespace vantrel::content {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value after `keyword` when the line starts with it.
std::optional<QByteArrayView> After(QByteArrayView line, QByteArrayView keyword)
{
    if (!line.startsWith(keyword))
        return std::nullopt;
    return line.sliced(keyword.size());
}

}  // namespace

QList<QByteArrayView> SplitLines(QByteArrayView body)
{
    QList<QByteArrayView> lines;
    while (!body.isEmpty()) {
        const qsizetype nl = body.indexOf('\n');
        // A body ending in a line feed yields no empty last line: "a\nb\n" gives two lines, while
        // "a\n\nb" keeps the empty middle one.
        if (nl < 0) {
            lines.append(body);
            break;
        }
        lines.append(body.first(nl));
        body = body.sliced(nl + 1);
    }
    return lines;
}

QByteArrayView LeftTrim(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.sliced(i);
}

QByteArrayView RightTrim(QByteArrayView text)
{
    qsizetype n = text.size();
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
    return text.first(n);
}

QByteArrayView Trim(QByteArrayView text)
{
    return RightTrim(LeftTrim(text));
}

QString DecodeText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Invalid UTF-8 anywhere in the value makes the whole value Latin-1, so each byte maps to one
    // character and nothing is replaced.
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

int LeadingDigits(QByteArrayView text)
{
    long long value = 0;
    for (qsizetype i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

int AtoiSaturating(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const long long magnitude = LeadingDigits(text.sliced(i));
    // INT_MAX saturates both ways: -INT_MAX stays representable.
    return static_cast<int>(negative ? -magnitude : magnitude);
}

bool IsVersionNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > kMaxVersionChars)
        return false;
    // For "2.52", '2' sets digitBefore, '.' starts group 2, and "52" ends on a digit, so the
    // result is true. "2..5" fails at the second dot and "2." fails for lack of a final digit,
    // while a fifth group fails the count.
    int groups = 1;
    bool digitBefore = false;  // the current group has a digit
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == '.' && digitBefore) {
            ++groups;
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore && groups <= 4;
}

std::optional<VersionFile> ParseVersionFile(QByteArrayView body)
{
    const QList<QByteArrayView> lines = SplitLines(body);
    // Only the first line decides: a body whose first line is blank is refused even when a version
    // number follows it.
    if (lines.isEmpty() || !IsVersionNumber(Trim(lines[0])))
        return std::nullopt;
    VersionFile v;
    v.newest = DecodeText(Trim(lines[0]));
    if (lines.size() > 1)
        v.link = DecodeText(Trim(lines[1]));
    return v;
}

bool IsOtherVersion(const QString& newest)
{
    return newest != QLatin1String(kProductVersion);
}

std::vector<InitAction> ParseInitReply(QByteArrayView body)
{
    using Kind = InitAction::Kind;
    std::vector<InitAction> actions;
    int pendingId = 0;
    QString pendingUrl;
    // Links lose trailing blanks as well: a CRLF server's carriage return
    // would otherwise end every link and make it unopenable.
    const auto button = [&](Kind kind, QByteArrayView value) {
        value = LeftTrim(value);
        InitAction a{kind, 0, {}, {}};
        const qsizetype semicolon = value.indexOf(';');
        if (semicolon < 0) {
            a.second = DecodeText(RightTrim(value));
        } else {
            a.first = DecodeText(RightTrim(value.first(semicolon)));
            a.second = DecodeText(Trim(value.sliced(semicolon + 1)));
        }
        // A button's link overwrites the pending link, so a later VTMSG TEXT with no VTMSG URL of
        // its own carries that button's link.
        pendingUrl = a.second;
        actions.push_back(std::move(a));
    };

    // pendingId and pendingUrl persist across lines: one ID line followed by several TEXT lines
    // gives several messages with the same id and the link current at each.
    for (QByteArrayView line : SplitLines(body)) {
        if (const auto v = After(line, "VIEW TIME:")) {
            int seconds = LeadingDigits(LeftTrim(*v));
            // This also applies when no digits follow, so "VIEW TIME:abc" gives 60 seconds.
            if (seconds == 0)
                seconds = kDefaultViewTime;
            // min cuts, for example, 99999999 seconds down to kMaxViewTime, 2147483, whose
            // milliseconds still fit in an int.
            actions.push_back({Kind::ViewTime, std::min(seconds, kMaxViewTime), {}, {}});
        } else if (const auto v = After(line, "VTMSG ID:")) {
            pendingId = AtoiSaturating(LeftTrim(*v));
        } else if (const auto v = After(line, "VTMSG URL:")) {
            pendingUrl = DecodeText(Trim(*v));
        } else if (const auto v = After(line, "VTMSG TEXT:")) {
            // With an id of 0, or no ID line seen yet, the text is dropped.
            if (pendingId != 0)
                actions.push_back({Kind::Message, pendingId, pendingUrl, DecodeText(LeftTrim(*v))});
        } else if (const auto v = After(line, "LBUTTON:")) {
            button(Kind::LeftButton, *v);
        } else if (const auto v = After(line, "RBUTTON:")) {
            button(Kind::RightButton, *v);
        }
    }
    return actions;
}

QByteArray InitRequestBody(int oem, int startCount, const std::optional<QByteArray>& trackingLine)
{
    QByteArray body = QByteArray("oem=") + QByteArray::number(oem) + "&prod_id=" +
                      QByteArray::number(kProductId) + "&version=" + kProductVersion +
                      "&startcount=" + QByteArray::number(startCount);
    // With no tracking line, the ozm field is left out entirely; a present but empty line gives
    // "&ozm=" with nothing after it.
    if (trackingLine)
        body += "&ozm=" + trackingLine->toPercentEncoding();
    return body;
}

QByteArray BannerRequestBody(int customer, int oem, int banner)
{
    return QByteArray("customer_id=") + QByteArray::number(customer) +
           "&oem=" + QByteArray::number(oem) + "&banner=" + QByteArray::number(banner);
}

std::optional<QByteArray> TrackingLine(QByteArrayView fileHead)
{
    const QList<QByteArrayView> lines = SplitLines(fileHead);
    if (lines.isEmpty())
        return std::nullopt;
    // The trimmed line may be empty: a file that starts with a blank line gives an empty value,
    // not nullopt.
    return Trim(lines[0]).toByteArray();
}

QString ExpandLineBreaks(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return out;
}

QString NewVersionQuestion(const QString& newest)
{
    // Two "%s" in this order: the running version, then the server's.
    QString text = strings::Load(strings::IDS_NEW_VERSION);
    const QString values[] = {QString::fromLatin1(kProductVersion), newest};
    qsizetype from = 0;
    for (const QString& value : values) {
        // Each search starts after the value just inserted, so a version that contains "%s" is not
        // itself replaced; a text with one "%s" or none gets only what it has room for.
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

}  // namespace vantrel::content
