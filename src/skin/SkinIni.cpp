#include "skin/SkinIni.h"

#include "platform/SafeFile.h"

#include <QLoggingCategory>

#include <climits>

Q_LOGGING_CATEGORY(lcSkinIni, "vantrel.skin")

namespace vantrel {
namespace {

// Blanks as the profile functions strip them around names and values.
QStringView Trimmed(QStringView s)
{
    return s.trimmed();
}

// A value wrapped in matching double or single quotes loses them.
QString Unquoted(QStringView v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2).toString();
    return v.toString();
}

}  // namespace

int AsciiToInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;  // saturate, never overflow
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

SkinIni SkinIni::FromFile(const QString& path)
{
    // A regular file of at most kMaxFileSize, opened without blocking: a
    // named pipe under that name would freeze the monitor, a device never end.
    const FileReadResult r = ReadRegularFile(path, kMaxFileSize);
    if (r.error == FileError::Missing)
        return SkinIni();  // no INI: every key takes its default, silently
    if (!r.Ok()) {
        SkinIni ini;
        ini.m_error = r.message + QStringLiteral("; using the default colours and font");
        qCWarning(lcSkinIni, "%s", qPrintable(ini.m_error));
        return ini;
    }
    return FromBytes(r.bytes);
}

SkinIni SkinIni::FromBytes(const QByteArray& bytes)
{
    SkinIni ini;
    QByteArray b = bytes.left(kMaxFileSize);
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    ini.m_text = QString::fromUtf8(b);
    return ini;
}

std::optional<QString> SkinIni::Value(const QString& section, const QString& key) const
{
    bool inSection = false;
    const QStringView text(m_text);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = Trimmed(text.mid(start, end - start));
        start = end + 1;
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 0)
                continue;  // not a section header; the line is ignored
            if (inSection)
                return std::nullopt;  // only the first section of that name counts
            const QStringView name = Trimmed(line.mid(1, close - 1));
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (Trimmed(line.left(eq)).compare(key, Qt::CaseInsensitive) == 0)
            return Unquoted(Trimmed(line.mid(eq + 1)));
    }
    return std::nullopt;
}

QString SkinIni::ReadString(const QString& section, const QString& key, const QString& def,
                            int bufferSize) const
{
    const int keep = bufferSize > 0 ? bufferSize - 1 : 0;
    return Value(section, key).value_or(def).left(keep);
}

int SkinIni::ReadInt(const QString& section, const QString& key, int def) const
{
    const std::optional<QString> v = Value(section, key);
    if (!v || v->isEmpty())
        return def;
    return AsciiToInt(*v);
}

}  // namespace vantrel
