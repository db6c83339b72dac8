#include "monitor/CIpIgnoreList.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace vantrel {
namespace {

constexpr char kClassName[] = "CDWordArray";
constexpr std::size_t kClassNameLength = sizeof kClassName - 1;  // 11
constexpr quint16 kNewClassTag = 0xFFFF;
constexpr quint16 kLongCount = 0xFFFF;
// A class name of the archive format is shorter than 64 bytes.
constexpr std::size_t kMaxClassNameLength = 64;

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

}  // namespace

CIpIgnoreList::CIpIgnoreList(QString path) : m_path(std::move(path)) {}

QByteArray CIpIgnoreList::Serialize(const std::vector<quint32>& list)
{
    QByteArray b;
    b.reserve(qsizetype(23 + 4 * list.size()));
    PutU16(b, kNewClassTag);
    PutU16(b, 0);  // schema
    PutU16(b, quint16(kClassNameLength));
    b.append(kClassName, qsizetype(kClassNameLength));
    if (list.size() < kLongCount) {
        PutU16(b, quint16(list.size()));
    } else {
        PutU16(b, kLongCount);
        PutU32(b, quint32(list.size()));
    }
    for (const quint32 a : list)
        PutU32(b, a);
    return b;
}

std::optional<std::vector<quint32>> CIpIgnoreList::Parse(std::span<const std::uint8_t> bytes, QString* error)
{
    std::size_t pos = 0;
    auto fail = [&](const QString& why) -> std::optional<std::vector<quint32>> {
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
    if (nameLength != kClassNameLength || std::memcmp(bytes.data() + pos, kClassName, kClassNameLength) != 0)
        return fail(QStringLiteral("unexpected class name \"%1\"")
                        .arg(QString::fromLatin1(reinterpret_cast<const char*>(bytes.data() + pos), nameLength)));
    pos += nameLength;
    quint16 shortCount = 0;
    if (!u16(shortCount))
        return fail(QStringLiteral("the file ends before the count"));
    quint32 count = shortCount;
    if (shortCount == kLongCount && !u32(count))
        return fail(QStringLiteral("the file ends inside the count"));
    if (count > kMaxEntries)
        return fail(QStringLiteral("%1 addresses, more than the %2 a list may hold").arg(count).arg(kMaxEntries));
    // Check the values are there before allocating for them.
    if ((bytes.size() - pos) / 4 < count)
        return fail(QStringLiteral("the file holds %1 of %2 addresses").arg((bytes.size() - pos) / 4).arg(count));
    std::vector<quint32> list(count);
    for (quint32& a : list)
        u32(a);
    return list;
}

bool CIpIgnoreList::Load(QString* error)
{
    std::lock_guard guard(m_lock);
    return LoadLocked(error);
}

CIpIgnoreList::FileList CIpIgnoreList::ReadFile() const
{
    FileList out;
    const FileReadResult r = ReadRegularFile(m_path, kMaxFileBytes);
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
    out.list = Parse(std::span(reinterpret_cast<const std::uint8_t*>(r.bytes.constData()), std::size_t(r.bytes.size())),
                     &why);
    if (!out.list) {
        out.damaged = true;
        out.error = QStringLiteral("%1: %2").arg(QFileInfo(m_path).absoluteFilePath(), why);
    }
    return out;
}

bool CIpIgnoreList::LoadLocked(QString* error)
{
    m_list.clear();
    m_stamp = CurrentStamp();
    FileList file = ReadFile();
    if (error)
        *error = file.error;
    if (file.missing || !file.list)
        return false;
    m_list = std::move(*file.list);
    return true;
}

CIpIgnoreList::Stamp CIpIgnoreList::CurrentStamp() const
{
    // stat() for nanoseconds and the inode: a save by another process
    // renames a new file over the old one, which always changes the inode.
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, qint64(st.st_size),
            quint64(st.st_ino)};
}

bool CIpIgnoreList::ReloadIfChanged(QString* error)
{
    std::lock_guard guard(m_lock);
    const Stamp now = CurrentStamp();
    if (now == m_stamp)
        return false;
    m_stamp = now;
    FileList file = ReadFile();
    if (error)
        *error = file.error;
    if (!file.list || *file.list == m_list)
        return false;  // damaged, refused or the same: nothing changes
    m_list = std::move(*file.list);
    return true;
}

bool CIpIgnoreList::SaveLocked(const std::vector<quint32>& list)
{
    // Written beside the old file and renamed over it, so a crash while
    // saving leaves the old list, never half a file; never through a link.
    const FileWriteResult written = WriteFileAtomically(m_path, Serialize(list));
    if (!written.Ok()) {
        m_lastError = written.message;
        return false;
    }
    m_lastError.clear();
    m_stamp = CurrentStamp();
    return true;
}

bool CIpIgnoreList::SaveIgnoreList()
{
    const FileLock fileLock(LockPath());
    std::lock_guard guard(m_lock);
    if (!fileLock.Locked()) {
        m_lastError = fileLock.Error();
        return false;
    }
    return SaveLocked(m_list);
}

bool CIpIgnoreList::Change(ChangeKind kind, quint32 address)
{
    // The file lock first, then ours: a wait for another process must not
    // hold up the statistics thread's lookups.
    const FileLock fileLock(LockPath());
    std::lock_guard guard(m_lock);

    // The list to change is the file's as it is now, under the lock, so a
    // change another process made since we read it is kept. A file that does
    // not parse is rewritten from the list in memory, as at start-up; one we
    // cannot read (a pipe, a device, too large, no permission) is left alone.
    std::vector<quint32> list;
    QString storeError;
    if (!fileLock.Locked()) {
        list = m_list;
        storeError = fileLock.Error();
    } else {
        FileList file = ReadFile();
        if (file.list) {
            list = std::move(*file.list);
        } else {
            list = m_list;
            if (!file.damaged)
                storeError = file.error;
        }
    }

    if (kind == ChangeKind::Add) {
        if (list.size() >= kMaxEntries) {
            m_list = std::move(list);
            m_lastError = QStringLiteral("%1: the list already holds %2 addresses, the most it may hold")
                              .arg(QFileInfo(m_path).absoluteFilePath())
                              .arg(kMaxEntries);
            return false;
        }
        list.push_back(address);
    } else {
        const auto it = std::find(list.begin(), list.end(), address);
        if (it == list.end()) {
            m_list = std::move(list);
            m_lastError = storeError;
            return false;
        }
        list.erase(it);
    }
    // The change holds in memory even when it cannot be stored; the caller
    // reports that it was not.
    m_list = std::move(list);
    if (!storeError.isEmpty()) {
        m_lastError = storeError + QStringLiteral(" (the change was not stored)");
        return false;
    }
    return SaveLocked(m_list);
}

bool CIpIgnoreList::AddIgnoredAddress(quint32 address)
{
    return Change(ChangeKind::Add, address);
}

bool CIpIgnoreList::RemoveIgnoredAddress(quint32 address)
{
    return Change(ChangeKind::Remove, address);
}

bool CIpIgnoreList::IsAddressIgnored(quint32 address) const
{
    std::lock_guard guard(m_lock);
    return std::find(m_list.begin(), m_list.end(), address) != m_list.end();
}

void CIpIgnoreList::CopyIgnoreList(std::vector<quint32>& out) const
{
    std::lock_guard guard(m_lock);
    out = m_list;
}

std::vector<quint32> CIpIgnoreList::Copy() const
{
    std::vector<quint32> out;
    CopyIgnoreList(out);
    return out;
}

QString CIpIgnoreList::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_lastError;
}

}  // namespace vantrel
