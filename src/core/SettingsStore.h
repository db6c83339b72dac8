#pragma once
// The per-user settings store: named values in sections, of three kinds
// (integer, string, binary). Backed by QSettings in its native format, that is
// "$XDG_CONFIG_HOME/Orvell Software/Vantrel.conf" (default ~/.config), one group
// per section. Safe to use from any thread: every call takes one lock, and each
// write is flushed so a second process (vantrelctl) sees it.
//
// Values are read when needed: every read first compares the file's
// modification time (ns), size and inode with those of the last read or write
// (one stat), and reads the file again only when they differ, so a change by
// another process (a text editor, vantrelctl) is seen without a write of ours.
//
// QSettings never opens the file itself: the store reads it through the safe
// file layer (opened without blocking, checked on the open descriptor to be a
// regular file, read up to kMaxFileBytes), hands QSettings a private copy in
// a folder of its own (mode 0700), and writes QSettings' result back with an
// atomic replace, under a lock file beside it ("<file>.lck"). The file keeps
// QSettings' native INI text byte for byte. Anything but a regular file in
// its place makes the store unusable (defaults, nothing stored). That, and
// changes that cannot be stored (a read-only folder, a full disk), are
// reported once: on standard error and, where a prompt service is installed
// (the monitor), in a message box.
//
// A line that the INI reader cannot take (a NUL byte, "[Broken") is no
// failure to store: the other lines are used, and the first write keeps the
// file as it was in "<file>.bad" before rewriting it without that line. This
// too is reported once, naming the line.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class QTemporaryDir;

namespace vantrel {

// One entry of the settings index.
struct IntSetting {
    const char* section;
    const char* entry;
    int defaultValue;
};
struct StringSetting {
    const char* section;
    const char* entry;
    const char* defaultValue;  // nullptr: the default is computed (see DefaultString)
};
struct BinarySetting {
    const char* section;
    const char* entry;
};

namespace settings {
inline constexpr const char* kSettings = "Settings";
inline constexpr const char* kProxy = "Proxy";
inline constexpr const char* kMessages = "Messages";

inline constexpr BinarySetting WinPos{kSettings, "WinPos"};  // 44 bytes
inline constexpr IntSetting StartMinimized{kSettings, "StartMinimized", 0};
inline constexpr IntSetting KeepOnTop{kSettings, "KeepOnTop", 1};
inline constexpr IntSetting StayConnected{kSettings, "StayConnected", 0};
inline constexpr IntSetting ToolTip{kSettings, "ToolTip", 0};
inline constexpr IntSetting TimeSvrOpt{kSettings, "TimeSvrOpt", 0};
// Public servers that still answer the Time Protocol (RFC 868) on TCP 37 and
// WhoIs (RFC 3912) on TCP 43.
inline constexpr StringSetting TimeServer{kSettings, "TimeServer", "time.nist.gov"};
inline constexpr StringSetting SkinFolder{kSettings, "SkinFolder", ""};
inline constexpr IntSetting LastTimeAsked{kSettings, "LastTimeAsked", 0};
inline constexpr IntSetting MinConnStats{kSettings, "MinConnStats", 0};
inline constexpr IntSetting MinNetStats{kSettings, "MinNetStats", 0};
inline constexpr IntSetting MinWebStats{kSettings, "MinWebStats", 0};
inline constexpr IntSetting StartCount{kSettings, "StartCount", 1};
inline constexpr StringSetting ClearpaceLoc{kSettings, "ClearpaceLoc", nullptr};  // string 155
inline constexpr StringSetting WhoIs{kSettings, "WhoIs", "whois.internic.net"};
// 0: the content thread is not started and the report page loads nothing from
// the content server.
inline constexpr IntSetting ContentThread{kSettings, "ContentThread", 1};
// How the website panel chooses its connection: 0 the last qualifying one in
// table order, 1 the one that moved the most bytes over the last 5 seconds.
inline constexpr IntSetting WebsiteRule{kSettings, "WebsiteRule", 0};
// Which links make the traffic figures: 1 the automatic rule (the links
// through which traffic leaves the machine), 0 the links named in
// "CountInterfaces", separated by spaces (by name, so a link made anew keeps
// its place).
inline constexpr IntSetting CountAutomatic{kSettings, "CountAutomatic", 1};
inline constexpr StringSetting CountInterfaces{kSettings, "CountInterfaces", ""};
inline constexpr IntSetting CurrTransRate{kProxy, "CurrTransRate", 0};
inline constexpr StringSetting ProxyAddress{kProxy, "ProxyAddress", ""};
inline constexpr IntSetting ProxyPort{kProxy, "ProxyPort", 80};
}  // namespace settings

class SettingsStore {
public:
    // The process's store. Created on first use; where it looks is decided
    // then (XDG_CONFIG_HOME), so tests set that before the first call.
    static SettingsStore& Instance();

    SettingsStore(const QString& organization, const QString& application);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The profile operations. An absent or unreadable integer yields `def`.
    int GetProfileInt(const QString& section, const QString& entry, int def) const;
    bool WriteProfileInt(const QString& section, const QString& entry, int value);
    QString GetProfileString(const QString& section, const QString& entry,
                             const QString& def) const;
    bool WriteProfileString(const QString& section, const QString& entry, const QString& value);
    std::optional<QByteArray> GetProfileBinary(const QString& section, const QString& entry) const;
    bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& value);

    // The same through the index.
    int Get(const IntSetting& s) const;
    bool Set(const IntSetting& s, int value);
    QString Get(const StringSetting& s) const;
    bool Set(const StringSetting& s, const QString& value);
    std::optional<QByteArray> Get(const BinarySetting& s) const;
    bool Set(const BinarySetting& s, const QByteArray& value);

    // "Messages"/<id in decimal>: 1 once the start-up message with that id was shown.
    int GetMessageShown(int id) const;
    bool SetMessageShown(int id, int value);

    // The default of a string entry (a few are computed, such as string 155).
    static QString DefaultString(const StringSetting& s);

    // The file behind the store.
    QString FileName() const;

    // A settings file holds a few dozen short values, a few kilobytes; one
    // larger than this is refused unread.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // Why values cannot be read or stored; empty while all is well.
    QString Problem() const;

private:
    // The file as last read or written: modification time in ns, size,
    // inode; all -1 while there is no file.
    struct Stamp {
        qint64 modifiedNs = -1;
        qint64 size = -1;
        quint64 inode = quint64(-1);
        bool operator==(const Stamp&) const = default;
    };
    Stamp CurrentStamp() const;
    // Re-reads the file when it changed (called with the lock held); false
    // when the store cannot be used.
    bool RefreshLocked() const;
    QVariant ValueLocked(const QString& key) const;
    bool WriteValue(const QString& key, const QVariant& value);
    // Notes a problem to report; the first one is reported once the lock is
    // released (a message box must not be open while we hold it).
    void NoteProblemLocked(const QString& problem) const;
    // Puts `bytes` (the file as read) in a new private copy and opens
    // QSettings over it; false with the reason when the copy cannot be made.
    bool LoadCopyLocked(const QByteArray& bytes, QString* why) const;
    // The report of a line that could not be read; `kept`: after the write
    // that kept the old file.
    QString UnreadableText(bool kept) const;
    QString BadCopyPath() const;
    void ReportPending() const;

    const QString m_path;
    mutable QMutex m_lock;
    mutable std::unique_ptr<QSettings> m_settings;  // over the private copy; null while the file cannot be used
    mutable std::unique_ptr<QTemporaryDir> m_copyDir;
    mutable QString m_copyPath;
    mutable int m_copyNumber = 0;
    mutable QByteArray m_bytes;  // the file as last read or written
    // The file as last read has a line the INI reader could not take: its
    // number (0 when it could not be told), what is wrong with it, its text.
    mutable bool m_unreadable = false;
    mutable int m_unreadableLine = 0;
    mutable QString m_unreadableWhat;
    mutable QString m_unreadableText;
    mutable QString m_keptAs;  // where the file as it was is kept, once written
    mutable Stamp m_stamp;
    mutable bool m_checked = false;  // the file was looked at once
    mutable QString m_problem;
    mutable QString m_pendingReport;
    mutable bool m_reported = false;
};

}  // namespace vantrel
