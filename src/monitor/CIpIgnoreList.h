#pragma once
// The IP ignore list: addresses that are never the website, in the order they
// were added, duplicates allowed. Every operation takes the list's lock, the
// file write of Add and Remove included, so the statistics thread's lookups
// and the window's changes never interleave.
//
// IPv4 addresses (the form of IpAddress.h) live in "ipignore.dat", whose
// 32-bit format other programs and older versions read, so it stays as it
// is; IPv6 addresses live beside it in "ipignore6.dat".
//
// The monitor and vantrelctl change the same files. A change is a
// read-modify-write under an advisory lock on "<file>.lock" beside the file
// it changes: the file is read again under the lock, changed and replaced, so
// changes made at the same time by several processes all land.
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
//
// The file "ipignore6.dat" has the same header with its own class name,
// "CIn6AddrArray" (13 bytes), the same count rule, and 16 bytes an address,
// in network order. A list holding only 2001:db8::1:
//   FF FF 00 00 0D 00 43 49 6E 36 41 64 64 72 41 72 72 61 79 01 00
//   20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01
#include "monitor/IpAddress.h"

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
    static constexpr const char* kFileName6 = "ipignore6.dat";
    // More addresses than anyone hides by hand, few enough that the file stays
    // a few megabytes; a longer list is refused, in the file and in memory.
    // The bound holds for each of the two files.
    static constexpr quint32 kMaxEntries = 1u << 20;
    // The largest file such a list makes: header, long count, the values.
    static constexpr qint64 kMaxFileBytes = 17 + 6 + 4 * qint64(kMaxEntries);
    static constexpr qint64 kMaxFileBytes6 = 19 + 6 + 16 * qint64(kMaxEntries);

    // What a change did.
    enum class Outcome {
        Changed,        // done and stored
        AlreadyListed,  // an add of a listed address that asked for no copy
        NotListed,      // a remove of an address that is not listed
        Failed,         // not stored (LastError() says why)
    };

    // The list's files: "ipignore.dat" in the current directory unless a path
    // is given (tests), and the IPv6 file beside it (Path6()).
    explicit CIpIgnoreList(QString path = QString::fromLatin1(kFileName));

    // Loads both files, replacing the list. A file that is missing or damaged
    // gives an empty list of its family; the reasons are returned in `error`
    // (empty when the files simply do not exist). True when the IPv4 file was
    // read and the IPv6 one was read or is missing. IPv4-mapped entries of the
    // IPv6 file would never match: they are left out with a log line (not an
    // error), and the next change to that file writes it without them.
    bool Load(QString* error = nullptr);

    // Takes up a change another process made to the files since we last read
    // or wrote them (a stat when nothing changed). A file that reads well
    // replaces its family's list, a missing one empties it; a damaged one
    // changes nothing (`error` says why). True when a list was replaced.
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

    // Either family, to its own file. `allowCopy` false: an address already
    // listed is not added again (AlreadyListed). `everyCopy`: every equal
    // entry goes, not only the first.
    Outcome Add(const IpAddr& address, bool allowCopy = true);
    Outcome Remove(const IpAddr& address, bool everyCopy = false);
    bool IsIgnored(const IpAddr& address) const;
    bool IsAddress6Ignored(const Ip6Bytes& address) const;
    std::vector<Ip6Bytes> Copy6() const;
    // Both lists: the IPv4 addresses, then the IPv6 ones.
    std::vector<IpAddr> CopyAll() const;

    // Writes the files (under their locks): the IPv6 one only when it exists
    // or has entries. False when one could not be written; the list in memory
    // and the file on disk are then as they were.
    bool SaveIgnoreList();

    QString Path() const { return m_v4.path; }
    QString Path6() const { return m_v6.path; }
    QString LockPath() const { return m_v4.path + QStringLiteral(".lock"); }
    // Why the last change or save failed; empty after one that worked.
    QString LastError() const;

    // The file's bytes for a list, and the list from the bytes (nothing and a
    // reason for bytes that are not such a file; bytes after the last value
    // are ignored).
    static QByteArray Serialize(const std::vector<quint32>& list);
    static std::optional<std::vector<quint32>> Parse(std::span<const std::uint8_t> bytes,
                                                     QString* error = nullptr);
    static QByteArray Serialize6(const std::vector<Ip6Bytes>& list);
    static std::optional<std::vector<Ip6Bytes>> Parse6(std::span<const std::uint8_t> bytes,
                                                       QString* error = nullptr);

    // The file as we last read or wrote it (modification time in ns, size,
    // inode); all -1 while there is no file.
    struct Stamp {
        qint64 modifiedNs = -1;
        qint64 size = -1;
        quint64 inode = quint64(-1);
        bool operator==(const Stamp&) const = default;
    };
    template <typename Entry>
    struct Store {
        QString path;
        std::vector<Entry> list;
        Stamp stamp;
    };

private:
    template <typename Entry>
    Outcome Change(Store<Entry>& store, const Entry& address, bool add, bool many);
    template <typename Entry>
    bool SaveLocked(Store<Entry>& store, const std::vector<Entry>& list);
    template <typename Entry>
    bool LoadLocked(Store<Entry>& store, QString* error);
    template <typename Entry>
    bool ReloadLocked(Store<Entry>& store, QString* error);
    template <typename Entry>
    bool SaveStore(Store<Entry>& store);

    mutable std::mutex m_lock;
    Store<quint32> m_v4;
    Store<Ip6Bytes> m_v6;
    QString m_lastError;
};

}  // namespace vantrel
