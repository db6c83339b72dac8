#pragma once
// The IP ignore list: addresses (the form of IpAddress.h) that are never the
// website, in the order they were added, duplicates allowed. Every operation
// takes the list's lock, the file write of Add and Remove included, so the
// statistics thread's lookups and the window's changes never interleave.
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

    // The list's file: "ipignore.dat" in the current directory unless a path
    // is given (tests).
    explicit CIpIgnoreList(QString path = QString::fromLatin1(kFileName));

    // Loads the file, replacing the list. A file that is missing or damaged
    // gives an empty list; the reason is returned in `error` (empty when the
    // file simply does not exist). True when the file was read.
    bool Load(QString* error = nullptr);

    // Appends and saves.
    bool AddIgnoredAddress(quint32 address);
    // Removes the first equal entry and saves; false when it was not listed.
    bool RemoveIgnoredAddress(quint32 address);
    bool IsAddressIgnored(quint32 address) const;
    void CopyIgnoreList(std::vector<quint32>& out) const;
    std::vector<quint32> Copy() const;
    // Writes the file. False when it could not be written; the list in memory
    // and the file on disk are then as they were.
    bool SaveIgnoreList();

    QString Path() const { return m_path; }
    QString LastError() const;

    // The file's bytes for a list, and the list from the bytes (nothing and a
    // reason for bytes that are not such a file; bytes after the last value
    // are ignored).
    static QByteArray Serialize(const std::vector<quint32>& list);
    static std::optional<std::vector<quint32>> Parse(std::span<const std::uint8_t> bytes,
                                                     QString* error = nullptr);

private:
    bool SaveLocked();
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
    // Another process (vantrelctl ignore) may have changed the file since we
    // read it: a change to the list starts from the file's list then, so
    // saving ours over it loses nothing.
    void ReloadIfChangedLocked();

    const QString m_path;
    mutable std::mutex m_lock;
    std::vector<quint32> m_list;
    QString m_lastError;
    Stamp m_stamp;
};

}  // namespace vantrel
