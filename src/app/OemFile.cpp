#include "app/OemFile.h"

#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <climits>

namespace vantrel {
namespace {

// The file is written by hand on the distributor's side: UTF-8 where it is
// valid, else the Western 8-bit code page the original tool wrote (Latin-1).
QString DecodeLine(QByteArrayView raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return text;
}

// atoi() with its white-space and sign rules, but saturating instead of
// overflowing on a long run of digits.
int AtoiSaturating(QByteArrayView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' ||
                            s[i] == '\f' || s[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Splits off one line; false at the end of the data (a final line without a
// line end still counts as a line).
bool NextLine(QByteArrayView& rest, QByteArrayView& line)
{
    if (rest.isEmpty())
        return false;
    const qsizetype nl = rest.indexOf('\n');
    if (nl < 0) {
        line = rest;
        rest = {};
    } else {
        line = rest.first(nl);
        rest = rest.sliced(nl + 1);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

}  // namespace

OemFileContents ParseOemFile(QByteArrayView bytes)
{
    OemFileContents out;
    QByteArrayView rest = bytes.first(std::min(bytes.size(), kOemFileMaxBytes));
    QByteArrayView line;
    if (!NextLine(rest, line))
        return out;
    out.number = AtoiSaturating(line);
    if (out.number == 0)
        out.number = 1;

    QByteArrayView caption;
    if (NextLine(rest, caption)) {
        QByteArrayView link;
        if (!NextLine(rest, link))
            link = {};
        out.right = OemLinkButton{DecodeLine(caption), DecodeLine(link)};
    }
    if (NextLine(rest, caption)) {
        QByteArrayView link;
        if (!NextLine(rest, link))
            link = {};
        out.left = OemLinkButton{DecodeLine(caption), DecodeLine(link)};
    }
    return out;
}

OemFileContents ReadOemFile(const QString& path)
{
    // Only the head: a longer file is read up to the bound, not refused.
    const FileReadResult r = ReadRegularFile(path, kOemFileMaxBytes, Oversize::Truncate);
    if (!r.Ok()) {
        // A missing file is the usual case (no distributor); anything else
        // (a pipe, a device) is worth a line for whoever wonders why their
        // captions do not show.
        if (r.error != FileError::Missing)
            qWarning("vantrel: %s", qPrintable(r.message));
        return {};
    }
    return ParseOemFile(r.bytes);
}

QString OemFilePath()
{
    return ProgramFolder() + QStringLiteral("/OEM.ID");
}

}  // namespace vantrel
