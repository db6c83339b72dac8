#include "monitor/CIpIgnoreList.h"

#include "monitor/MonitorLog.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace vantrel {
namespace {

constexpr quint16 kNewClassTag = 0xFFFF;
constexpr quint16 kLongCount = 0xFFFF;
// A class name of the archive format is shorter than 64 bytes.
constexpr std::size_t kMaxClassNameLength = 64;

// What differs between the two files.
template <typename Entry>
struct Format;

template <>
struct Format<quint32> {
    static constexpr char kClassName[] = "CDWordArray";
    static constexpr std::size_t kEntryBytes = 4;
    static constexpr qint64 kMaxFileBytes = CIpIgnoreList::kMaxFileBytes;
    static void Put(QByteArray& b, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    }
    static quint32 Get(const std::uint8_t* p) { return AddressFromNetworkBytes(p); }
};

template <>
struct Format<Ip6Bytes> {
    static constexpr char kClassName[] = "CIn6AddrArray";
    static constexpr std::size_t kEntryBytes = 16;
    static constexpr qint64 kMaxFileBytes = CIpIgnoreList::kMaxFileBytes6;
    static void Put(QByteArray& b, const Ip6Bytes& v) { b.append(reinterpret_cast<const char*>(v.data()), 16); }
    static Ip6Bytes Get(const std::uint8_t* p)
    {
        Ip6Bytes v;
        std::memcpy(v.data(), p, 16);
        return v;
    }
};

void PutU16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void PutU32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

template <typename Entry>
QByteArray SerializeList(const std::vector<Entry>& list)
{
    using F = Format<Entry>;
    constexpr std::size_t nameLength = sizeof F::kClassName - 1;
    QByteArray b;
    b.reserve(qsizetype(12 + nameLength + F::kEntryBytes * list.size()));
    PutU16(b, kNewClassTag);
    PutU16(b, 0);  // schema
    PutU16(b, quint16(nameLength));
    b.append(F::kClassName, qsizetype(nameLength));
    if (list.size() < kLongCount) {
        PutU16(b, quint16(list.size()));
    } else {
        PutU16(b, kLongCount);
        PutU32(b, quint32(list.size()));
    }
    for (const Entry& a : list)
        F::Put(b, a);
    return b;
}

template <typename Entry>
std::optional<std::vector<Entry>> ParseList(std::span<const std::uint8_t> bytes, QString* error)
{
    using F = Format<Entry>;
    constexpr std::size_t classNameLength = sizeof F::kClassName - 1;
    std::size_t pos = 0;
    auto fail = [&](const QString& why) -> std::optional<std::vector<Entry>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    auto u16 = [&](quint16& v) {
        if (bytes.size() - pos < 2)
            return false;
        v = quint16(bytes[pos] | bytes[pos + 1] << 8);
        pos += 2;
        return true;
    };
    auto u32 = [&](quint32& v) {
        if (bytes.size() - pos < 4)
            return false;
        v = quint32(bytes[pos]) | quint32(bytes[pos + 1]) << 8 | quint32(bytes[pos + 2]) << 16 |
            quint32(bytes[pos + 3]) << 24;
        pos += 4;
        return true;
    };
    quint16 tag = 0, schema = 0, nameLength = 0;
    if (!u16(tag) || !u16(schema) || !u16(nameLength))
        return fail(QStringLiteral("the file ends inside its header"));
    if (tag != kNewClassTag)
        return fail(QStringLiteral("unexpected tag 0x%1").arg(tag, 4, 16, QLatin1Char('0')));
    if (schema != 0)
        return fail(QStringLiteral("unexpected schema %1").arg(schema));
    if (nameLength >= kMaxClassNameLength)
        return fail(QStringLiteral("class name of %1 bytes is too long").arg(nameLength));
    if (bytes.size() - pos < nameLength)
        return fail(QStringLiteral("the file ends inside the class name"));
    if (nameLength != classNameLength || std::memcmp(bytes.data() + pos, F::kClassName, classNameLength) != 0)
        return fail(QStringLiteral("unexpected class name \"%1\"")
                        .arg(QString::fromLatin1(reinterpret_cast<const char*>(bytes.data() + pos), nameLength)));
    pos += nameLength;
    quint16 shortCount = 0;
    if (!u16(shortCount))
        return fail(QStringLiteral("the file ends before the count"));
    quint32 count = shortCount;
    if (shortCount == kLongCount && !u32(count))
        return fail(QStringLiteral("the file ends inside the count"));
    if (count > CIpIgnoreList::kMaxEntries)
        return fail(QStringLiteral("%1 addresses, more than the %2 a list may hold")
                        .arg(count)
                        .arg(CIpIgnoreList::kMaxEntries));
    // Check the values are there before allocating for them.
    if ((bytes.size() - pos) / F::kEntryBytes < count)
        return fail(QStringLiteral("the file holds %1 of %2 addresses")
                        .arg((bytes.size() - pos) / F::kEntryBytes)
                        .arg(count));
    std::vector<Entry> list(count);
    for (Entry& a : list) {
        a = F::Get(bytes.data() + pos);
        pos += F::kEntryBytes;
    }
    return list;
}

CIpIgnoreList::Stamp CurrentStamp(const QString& path)
{
    // stat() for nanoseconds and the inode: a save by another process
    // renames a new file over the old one, which always changes the inode.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, qint64(st.st_size),
            quint64(st.st_ino)};
}

// The file as read now: its list (empty when there is no file), or why it
// cannot be used.
template <typename Entry>
struct FileList {
    std::optional<std::vector<Entry>> list;
    bool missing = false;
    bool damaged = false;  // read, but not such a file
    QString error;         // "<path>: <reason>"
    QString refused;       // "<path>: <reason>" for entries left out of a list that reads well
};

// Entries that would never take effect are left out. An IPv4-mapped address
// (::ffff:a.b.c.d, RFC 4291 2.5.5.2) is the IPv4 address it maps wherever an
// address is compared or shown (IpAddress.h), so in the IPv6 list it would be
// shown as a.b.c.d, match no peer and be removable in neither form; such an
// entry comes from another program or an older file, never from our adds.
// The IPv4 list is where such an address belongs.
template <typename Entry>
QString DropRefused(std::vector<Entry>&)
{
    return {};
}

template <>
QString DropRefused(std::vector<Ip6Bytes>& list)
{
    const auto mapped = std::stable_partition(list.begin(), list.end(),
                                              [](const Ip6Bytes& a) { return !IsV4MappedBytes(a); });
    const auto count = std::distance(mapped, list.end());
    if (count == 0)
        return {};
    const QString first = FormatIp(IpAddr::V6(*mapped));  // shown as a.b.c.d
    list.erase(mapped, list.end());
    return QStringLiteral("%1 IPv4-mapped %2 (such as ::ffff:%3) left out: an IPv4 address is "
                          "ignored through the IPv4 list")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("address") : QStringLiteral("addresses"))
        .arg(first);
}

template <typename Entry>
FileList<Entry> ReadListFile(const QString& path)
{
    FileList<Entry> out;
    const FileReadResult r = ReadRegularFile(path, Format<Entry>::kMaxFileBytes);
    if (r.error == FileError::Missing) {
        out.missing = true;
        out.list.emplace();
        return out;
    }
    if (!r.Ok()) {
        out.error = r.message;
        return out;
    }
    QString why;
    out.list = ParseList<Entry>(
        std::span(reinterpret_cast<const std::uint8_t*>(r.bytes.constData()), std::size_t(r.bytes.size())), &why);
    if (!out.list) {
        out.damaged = true;
        out.error = QStringLiteral("%1: %2").arg(QFileInfo(path).absoluteFilePath(), why);
    } else if (const QString refused = DropRefused(*out.list); !refused.isEmpty()) {
        out.refused = QStringLiteral("%1: %2").arg(QFileInfo(path).absoluteFilePath(), refused);
    }
    return out;
}

// "ipignore.dat" -> "ipignore6.dat": the IPv6 file beside the IPv4 one.
QString SiblingPath6(const QString& path)
{
    if (path.endsWith(QLatin1String(".dat")))
        return path.left(path.size() - 4) + QStringLiteral("6.dat");
    return path + QStringLiteral("6");
}

void AppendError(QString* error, const QString& more)
{
    if (!error || more.isEmpty())
        return;
    if (!error->isEmpty())
        *error += QStringLiteral("; ");
    *error += more;
}

}  // namespace

CIpIgnoreList::CIpIgnoreList(QString path)
{
    m_v6.path = SiblingPath6(path);
    m_v4.path = std::move(path);
}

QByteArray CIpIgnoreList::Serialize(const std::vector<quint32>& list)
{
    return SerializeList(list);
}

std::optional<std::vector<quint32>> CIpIgnoreList::Parse(std::span<const std::uint8_t> bytes, QString* error)
{
    return ParseList<quint32>(bytes, error);
}

QByteArray CIpIgnoreList::Serialize6(const std::vector<Ip6Bytes>& list)
{
    return SerializeList(list);
}

std::optional<std::vector<Ip6Bytes>> CIpIgnoreList::Parse6(std::span<const std::uint8_t> bytes, QString* error)
{
    return ParseList<Ip6Bytes>(bytes, error);
}

bool CIpIgnoreList::Load(QString* error)
{
    std::lock_guard guard(m_lock);
    if (error)
        error->clear();
    QString error4, error6;
    const bool loaded4 = LoadLocked(m_v4, &error4);
    const bool loaded6 = LoadLocked(m_v6, &error6);
    AppendError(error, error4);
    AppendError(error, error6);
    return loaded4 && (loaded6 || error6.isEmpty());
}

template <typename Entry>
bool CIpIgnoreList::LoadLocked(Store<Entry>& store, QString* error)
{
    store.list.clear();
    store.stamp = CurrentStamp(store.path);
    FileList<Entry> file = ReadListFile<Entry>(store.path);
    if (error)
        *error = file.error;
    if (file.missing || !file.list)
        return false;
    // Logged only: the list loads, and a caller that stops on a failed load
    // with a reason (vantrelctl without "ipignore.dat") must not stop here.
    if (!file.refused.isEmpty())
        qCWarning(lcMonitor, "ignore list: %s", qPrintable(file.refused));
    store.list = std::move(*file.list);
    return true;
}

template <typename Entry>
bool CIpIgnoreList::ReloadLocked(Store<Entry>& store, QString* error)
{
    const Stamp now = CurrentStamp(store.path);
    if (now == store.stamp)
        return false;
    store.stamp = now;
    FileList<Entry> file = ReadListFile<Entry>(store.path);
    AppendError(error, file.error);
    // Said once for each change of the file, not at every look.
    if (!file.refused.isEmpty())
        qCWarning(lcMonitor, "ignore list: %s", qPrintable(file.refused));
    if (!file.list || *file.list == store.list)
        return false;  // damaged, refused or the same: nothing changes
    store.list = std::move(*file.list);
    return true;
}

bool CIpIgnoreList::ReloadIfChanged(QString* error)
{
    std::lock_guard guard(m_lock);
    if (error)
        error->clear();
    const bool replaced4 = ReloadLocked(m_v4, error);
    const bool replaced6 = ReloadLocked(m_v6, error);
    return replaced4 || replaced6;
}

template <typename Entry>
bool CIpIgnoreList::SaveLocked(Store<Entry>& store, const std::vector<Entry>& list)
{
    // Written beside the old file and renamed over it, so a crash while
    // saving leaves the old list, never half a file; never through a link.
    const FileWriteResult written = WriteFileAtomically(store.path, SerializeList(list));
    if (!written.Ok()) {
        m_lastError = written.message;
        return false;
    }
    m_lastError.clear();
    store.stamp = CurrentStamp(store.path);
    return true;
}

template <typename Entry>
bool CIpIgnoreList::SaveStore(Store<Entry>& store)
{
    const FileLock fileLock(store.path + QStringLiteral(".lock"));
    std::lock_guard guard(m_lock);
    if (!fileLock.Locked()) {
        m_lastError = fileLock.Error();
        return false;
    }
    return SaveLocked(store, store.list);
}

bool CIpIgnoreList::SaveIgnoreList()
{
    if (!SaveStore(m_v4))
        return false;
    {
        std::lock_guard guard(m_lock);
        if (m_v6.list.empty() && CurrentStamp(m_v6.path) == Stamp{})
            return true;  // no IPv6 file and nothing to put in one
    }
    return SaveStore(m_v6);
}

template <typename Entry>
CIpIgnoreList::Outcome CIpIgnoreList::Change(Store<Entry>& store, const Entry& address, bool add, bool many)
{
    // The file lock first, then ours: a wait for another process must not
    // hold up the statistics thread's lookups.
    const FileLock fileLock(store.path + QStringLiteral(".lock"));
    std::lock_guard guard(m_lock);

    // The list to change is the file's as it is now, under the lock, so a
    // change another process made since we read it is kept. A file that does
    // not parse is rewritten from the list in memory, as at start-up; one we
    // cannot read (a pipe, a device, too large, no permission) is left alone.
    std::vector<Entry> list;
    QString storeError;
    if (!fileLock.Locked()) {
        list = store.list;
        storeError = fileLock.Error();
    } else {
        FileList<Entry> file = ReadListFile<Entry>(store.path);
        if (file.list) {
            list = std::move(*file.list);
        } else {
            list = store.list;
            if (!file.damaged)
                storeError = file.error;
        }
    }

    if (add) {
        // For add: `many` allows a second copy of a listed address.
        if (!many && std::find(list.begin(), list.end(), address) != list.end()) {
            store.list = std::move(list);
            m_lastError = storeError;
            return Outcome::AlreadyListed;
        }
        if (list.size() >= kMaxEntries) {
            store.list = std::move(list);
            m_lastError = QStringLiteral("%1: the list already holds %2 addresses, the most it may hold")
                              .arg(QFileInfo(store.path).absoluteFilePath())
                              .arg(kMaxEntries);
            return Outcome::Failed;
        }
        list.push_back(address);
    } else {
        // For remove: `many` takes out every copy.
        const auto it = std::find(list.begin(), list.end(), address);
        if (it == list.end()) {
            store.list = std::move(list);
            m_lastError = storeError;
            return Outcome::NotListed;
        }
        if (many)
            list.erase(std::remove(it, list.end(), address), list.end());
        else
            list.erase(it);
    }
    // The change holds in memory even when it cannot be stored; the caller
    // reports that it was not.
    store.list = std::move(list);
    if (!storeError.isEmpty()) {
        m_lastError = storeError + QStringLiteral(" (the change was not stored)");
        return Outcome::Failed;
    }
    return SaveLocked(store, store.list) ? Outcome::Changed : Outcome::Failed;
}

CIpIgnoreList::Outcome CIpIgnoreList::Add(const IpAddr& address, bool allowCopy)
{
    return address.IsV6() ? Change(m_v6, address.V6Bytes(), true, allowCopy)
                          : Change(m_v4, address.V4Value(), true, allowCopy);
}

CIpIgnoreList::Outcome CIpIgnoreList::Remove(const IpAddr& address, bool everyCopy)
{
    return address.IsV6() ? Change(m_v6, address.V6Bytes(), false, everyCopy)
                          : Change(m_v4, address.V4Value(), false, everyCopy);
}

bool CIpIgnoreList::AddIgnoredAddress(quint32 address)
{
    return Add(IpAddr::V4(address)) == Outcome::Changed;
}

bool CIpIgnoreList::RemoveIgnoredAddress(quint32 address)
{
    return Remove(IpAddr::V4(address)) == Outcome::Changed;
}

bool CIpIgnoreList::IsAddressIgnored(quint32 address) const
{
    std::lock_guard guard(m_lock);
    return std::find(m_v4.list.begin(), m_v4.list.end(), address) != m_v4.list.end();
}

bool CIpIgnoreList::IsAddress6Ignored(const Ip6Bytes& address) const
{
    std::lock_guard guard(m_lock);
    return std::find(m_v6.list.begin(), m_v6.list.end(), address) != m_v6.list.end();
}

bool CIpIgnoreList::IsIgnored(const IpAddr& address) const
{
    return address.IsV6() ? IsAddress6Ignored(address.V6Bytes()) : IsAddressIgnored(address.V4Value());
}

void CIpIgnoreList::CopyIgnoreList(std::vector<quint32>& out) const
{
    std::lock_guard guard(m_lock);
    out = m_v4.list;
}

std::vector<quint32> CIpIgnoreList::Copy() const
{
    std::vector<quint32> out;
    CopyIgnoreList(out);
    return out;
}

std::vector<Ip6Bytes> CIpIgnoreList::Copy6() const
{
    std::lock_guard guard(m_lock);
    return m_v6.list;
}

std::vector<IpAddr> CIpIgnoreList::CopyAll() const
{
    std::lock_guard guard(m_lock);
    std::vector<IpAddr> out;
    out.reserve(m_v4.list.size() + m_v6.list.size());
    for (const quint32 a : m_v4.list)
        out.push_back(IpAddr::V4(a));
    for (const Ip6Bytes& a : m_v6.list)
        out.push_back(IpAddr::V6(a));
    return out;
}

QString CIpIgnoreList::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_lastError;
}

}  // namespace vantrel
