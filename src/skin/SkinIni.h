#pragma once
// A reader of the skin's "Vantrel.ini" that behaves like the Windows profile
// functions the skin format was defined with: section and key names compare
// case-insensitively, blanks around names and values are dropped, a value
// wrapped in matching quotes loses them, the first matching section and key win,
// and a string read is cut to the caller's buffer (size - 1 characters).
// QSettings cannot stand in: it is case-sensitive and splits values at commas.
#include <QByteArray>
#include <QString>

#include <optional>

namespace vantrel {

class SkinIni {
public:
    // Files larger than this are not skin INI files; reading one gives the
    // defaults and a warning rather than holding megabytes in memory.
    static constexpr qint64 kMaxFileSize = 256 * 1024;  // bytes

    // Reads and parses `path`. A missing or unreadable file is an empty INI.
    static SkinIni FromFile(const QString& path);
    // Parses text already in memory (UTF-8; a leading byte-order mark is skipped).
    static SkinIni FromBytes(const QByteArray& bytes);

    // The raw value of [section] key, or nothing when the section or key is absent.
    std::optional<QString> Value(const QString& section, const QString& key) const;

    // GetPrivateProfileString: the value cut to bufferSize - 1 characters, or
    // `def` (also cut) when absent.
    QString ReadString(const QString& section, const QString& key, const QString& def,
                       int bufferSize) const;

    // GetPrivateProfileInt: `def` when the key is absent or empty, else the
    // value read as atoi does (leading blanks, optional sign, digits up to the
    // first non-digit; none gives 0).
    int ReadInt(const QString& section, const QString& key, int def) const;

    // Why the file gave no values, for the log: empty when it was read.
    const QString& Error() const { return m_error; }

private:
    QString m_text;
    QString m_error;
};

// atoi on text: blanks skipped, optional sign, decimal digits until the first
// non-digit; 0 without digits. Values beyond the int range saturate.
int AsciiToInt(QStringView text);

}  // namespace vantrel
