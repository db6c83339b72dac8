#pragma once
// The IP ignore list: addresses (the form of IpAddress.h) that are never the
// website, in the order they were added, duplicates allowed. Every operation
// takes the list's lock, the file write of Add and Remove included, so the
// statistics thread's lookups and the window's changes never interleave.
//
// The monitor and vantrelctl change the same file. A change is a
// read-modify-write under an advisory lock on "ipignore.dat.lock" beside it:
// the file is read again under the lock, changed and replaced, so changes made
// at the same time by several processes all land.
//
// The file "ipignore.dat" (little-endian):
//
//   FF FF             a new object class follows
//   00 00             class schema 0
//   0B 00             length of the class name, 11
//   "CDWordArray"     the class name in ASCII, no terminator
//   nn nn             element count n when n < 0xFFFF, else FF FF then n as 32 bits
//   n x 4 bytes       the addresses in list order
//
// A list holding only 10.0.0.1:
//   FF FF 00 00 0B 00 43 44 57 6F 72 64 41 72 72 61 79 01 00 0A 00 00 01
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

class CIpIgnoreList {
public:
    static constexpr const char* kFileName = "ipignore.dat";
    // More addresses than anyone hides by hand, few enough that the file stays
    // a few megabytes; a longer list is refused, in the file and in memory.
    static constexpr quint32 kMaxEntries = 1u << 20;
    // The largest file such a list makes: header, long count, the values.
    static constexpr qint64 kMaxFileBytes = 17 + 6 + 4 * qint64(kMaxEntries);

    // The list's file: "ipignore.dat" in the current directory unless a path
    // is given (tests).
    explicit CIpIgnoreList(QString path = QString::fromLatin1(kFileName));

    // Loads the file, replacing the list. A file that is missing or damaged
    // gives an empty list; the reason is returned in `error` (empty when the
    // file simply does not exist). True when the file was read.
    bool Load(QString* error = nullptr);

    // Takes up a change another process made to the file since we last read
    // or wrote it (a stat when nothing changed). A file that reads well
    // replaces the list, a missing one empties it; a damaged one changes
    // nothing (`error` says why). True when the list was replaced.
    bool ReloadIfChanged(QString* error = nullptr);

    // Appends and saves, under the file lock. False when the change could not
    // be stored (LastError() says why); the list in memory is then as the
    // file says.
    bool AddIgnoredAddress(quint32 address);
    // Removes the first equal entry and saves, under the file lock; false when
    // it was not listed or could not be stored (LastError() is set then).
    bool RemoveIgnoredAddress(quint32 address);
    bool IsAddressIgnored(quint32 address) const;
    void CopyIgnoreList(std::vector<quint32>& out) const;
    std::vector<quint32> Copy() const;
    // Writes the file (under the file lock). False when it could not be
    // written; the list in memory and the file on disk are then as they were.
    bool SaveIgnoreList();

    QString Path() const { return m_path; }
    QString LockPath() const { return m_path + QStringLiteral(".lock"); }
    // Why the last change or save failed; empty after one that worked.
    QString LastError() const;

    // The file's bytes for a list, and the list from the bytes (nothing and a
    // reason for bytes that are not such a file; bytes after the last value
    // are ignored).
    static QByteArray Serialize(const std::vector<quint32>& list);
    static std::optional<std::vector<quint32>> Parse(std::span<const std::uint8_t> bytes,
                                                     QString* error = nullptr);

private:
    enum class ChangeKind { Add, Remove };
    bool Change(ChangeKind kind, quint32 address);
    bool SaveLocked(const std::vector<quint32>& list);
    bool LoadLocked(QString* error);
    // The file as we last read or wrote it (modification time in ns, size,
    // inode); all -1 while there is no file.
    struct Stamp {
        qint64 modifiedNs = -1;
        qint64 size = -1;
        quint64 inode = quint64(-1);
        bool operator==(const Stamp&) const = default;
    };
    Stamp CurrentStamp() const;
    // The file as read now: its list (empty when there is no file), or why
    // it cannot be used.
    struct FileList {
        std::optional<std::vector<quint32>> list;
        bool missing = false;
        bool damaged = false;  // read, but not such a file
        QString error;         // "<path>: <reason>"
    };
    FileList ReadFile() const;

    const QString m_path;
    mutable std::mutex m_lock;
    std::vector<quint32> m_list;
    QString m_lastError;
    Stamp m_stamp;
};

}  // namespace vantrel
