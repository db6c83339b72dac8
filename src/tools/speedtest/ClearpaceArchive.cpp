/*
 * Converts a list of speed-test records to and from the object-archive layout described in the
 * header. Serialize writes the list's class description, then the count, then each record as two
 * dwords. The first record is preceded by the record class in full, and every later record by the
 * class reference 0x8003. Parse hands the bytes to a Reader that walks them once with a cursor.
 * The Reader numbers each class description and each full object in an index map, so later tags
 * can refer back. Only the first error message is kept, and Parse passes it on.
 */
#include "tools/speedtest/ClearpaceArchive.h"

#include <cstring>
#include <ctime>

namespace vantrel {

// The time is the current time cut to 32 bits; the rate keeps its default of 0.
CClearpaceObject::CClearpaceObject() : m_time(std::uint32_t(std::time(nullptr))) {}

CClearpaceObject::CClearpaceObject(std::uint32_t rate)
    : m_time(std::uint32_t(std::time(nullptr))), m_rate(rate)
{
}

}  // namespace vantrel

namespace vantrel::clearpace_archive {
namespace {

constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
// A class reference in the short form: bit 15 set, the index in the low 15 bits.
constexpr std::uint16_t kClassTag = 0x8000;
// Bit 31 marks a class reference once a tag has been widened to 32 bits.
constexpr std::uint32_t kBigClassTag = 0x80000000u;
constexpr std::uint16_t kLongCount = 0xFFFF;
// The archive format's own ceiling on indices.
constexpr std::uint32_t kMaxMapCount = 0x3FFFFFFE;
// Index 3: the list's class (1), the list (2), then the record class.
constexpr std::uint16_t kRecordClassRef = kClassTag | 3;

void PutU16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void PutU32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Example: "CObArray" gives FF FF 00 00 08 00 and its 8 name bytes, 14 bytes in all.
void PutClass(QByteArray& b, const char* name)
{
    PutU16(b, kNewClassTag);
    PutU16(b, 0);  // schema
    const auto length = std::uint16_t(std::strlen(name));
    PutU16(b, length);
    b.append(name, length);
}

// What an index of the archive stands for.
enum class Kind { Null, ListClass, RecordClass, List, Record };
// One slot of the index map; record matters only for Kind::Record, so that a back reference can
// copy it.
struct Entry {
    Kind kind;
    CClearpaceObject record;  // for Kind::Record
};

// ReadFile appends to m_map and reads on from m_pos, so each Reader parses one file with one call.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::optional<std::vector<CClearpaceObject>> ReadFile()
    {
        // Index 0 is kept for the null object, so the first description read gets index 1.
        m_map.push_back({Kind::Null, {}});
        Kind kind{};
        std::uint32_t reference = 0;
        // The map holds only the null slot here, so a class reference fails inside ReadTag; only a
        // new description of the list class gets through.
        if (!ReadTag(&kind, &reference))
            return std::nullopt;
        if (kind == Kind::Null && reference == 0)
            return Fail(QStringLiteral("the file holds a null object"));
        if (kind == Kind::Null)
            return Fail(QStringLiteral("the file starts with a reference to object %1").arg(reference));
        if (kind != Kind::ListClass)
            return Fail(QStringLiteral("the file's object is not a list"));
        // The list itself takes index 2, right after its class.
        if (!AddToMap({Kind::List, {}}))
            return std::nullopt;

        std::uint32_t count = 0;
        if (!ReadCount(&count))
            return std::nullopt;
        // Every element takes at least a 2-byte tag: a count the rest of the
        // file cannot hold is refused before anything is allocated for it.
        if (count > Remaining() / 2)
            return Fail(QStringLiteral("the list claims %1 records, more than the file can hold")
                            .arg(count));
        std::vector<CClearpaceObject> records;
        records.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!ReadTag(&kind, &reference))
                return std::nullopt;
            if (kind == Kind::Null) {
                // A reference: only to a record read before.
                if (reference == 0)
                    return Fail(QStringLiteral("record %1 is a null object").arg(i + 1));
                if (reference >= m_map.size())
                    return Fail(QStringLiteral("record %1 refers to object %2, which was not read")
                                    .arg(i + 1)
                                    .arg(reference));
                if (m_map[reference].kind != Kind::Record)
                    return Fail(QStringLiteral("record %1 refers to object %2, which is no record")
                                    .arg(i + 1)
                                    .arg(reference));
                records.push_back(m_map[reference].record);
                continue;
            }
            // A new class met here has already been described and indexed; a description of the
            // list class, or a reference to class 1, is refused.
            if (kind != Kind::RecordClass)
                return Fail(QStringLiteral("record %1 is of another class").arg(i + 1));
            CClearpaceObject record;
            if (!U32(&record.m_time) || !U32(&record.m_rate))
                return Fail(QStringLiteral("the file ends inside record %1").arg(i + 1));
            // Each record read in full takes the next index (4, 5, ... in a Serialize output), so
            // a later element can repeat it by reference.
            if (!AddToMap({Kind::Record, record}))
                return std::nullopt;
            records.push_back(record);
        }
        // Bytes after the last element are not looked at.
        return records;
    }

    QString error;

private:
    // A failing helper sets a message and its caller may try to set another, so only the first is
    // kept. Returning nullopt_t lets optional-returning code write return Fail(...).
    std::nullopt_t Fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
        return std::nullopt;
    }
    // Every read compares its size with this before moving m_pos, so m_pos never passes the end.
    std::size_t Remaining() const { return m_bytes.size() - m_pos; }
    bool U16(std::uint16_t* v)
    {
        if (Remaining() < 2)
            return false;
        *v = std::uint16_t(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool U32(std::uint32_t* v)
    {
        if (Remaining() < 4)
            return false;
        *v = std::uint32_t(m_bytes[m_pos]) | std::uint32_t(m_bytes[m_pos + 1]) << 8 |
             std::uint32_t(m_bytes[m_pos + 2]) << 16 | std::uint32_t(m_bytes[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool AddToMap(Entry entry)
    {
        // Stops at the format's ceiling, so every index stays one a tag can name.
        if (m_map.size() >= kMaxMapCount) {
            Fail(QStringLiteral("more objects than an archive can index"));
            return false;
        }
        m_map.push_back(entry);
        return true;
    }
    bool ReadCount(std::uint32_t* count)
    {
        std::uint16_t word = 0;
        if (!U16(&word)) {
            Fail(QStringLiteral("the file ends before the record count"));
            return false;
        }
        *count = word;
        // Example: FF FF 00 00 01 00 is the long form of a count of 65,536.
        if (word == kLongCount && !U32(count)) {
            Fail(QStringLiteral("the file ends inside the record count"));
            return false;
        }
        return true;
    }

    // Reads a tag. For a class (new or referenced) sets *kind to its class
    // kind; for an object reference sets *kind to Null and *reference to the
    // index (0: a null object).
    bool ReadTag(Kind* kind, std::uint32_t* reference)
    {
        std::uint16_t word = 0;
        if (!U16(&word)) {
            Fail(QStringLiteral("the file ends where a tag should be"));
            return false;
        }
        std::uint32_t tag = 0;
        if (word == kBigObjectTag) {
            if (!U32(&tag)) {
                Fail(QStringLiteral("the file ends inside a long tag"));
                return false;
            }
        } else {
            // Moves bit 15 to bit 31 so both forms share one layout. For example, 03 80 reads as
            // 0x8003 and becomes 0x80000003, a reference to class 3, while 05 00 stays 5, a
            // reference to object 5.
            tag = (std::uint32_t(word & kClassTag) << 16) | (word & ~kClassTag);
        }
        if (!(tag & kBigClassTag)) {
            *kind = Kind::Null;
            *reference = tag;
            return true;
        }
        // 0xFFFF has bit 15 set too, so only this test tells it from a class reference.
        if (word == kNewClassTag)
            return ReadNewClass(kind);
        const std::uint32_t index = tag & ~kBigClassTag;
        if (index == 0 || index >= m_map.size()) {
            Fail(QStringLiteral("a tag names class %1, which was not described").arg(index));
            return false;
        }
        // The index must name a class, not an object such as the list at index 2.
        const Kind target = m_map[index].kind;
        if (target != Kind::ListClass && target != Kind::RecordClass) {
            Fail(QStringLiteral("a tag names index %1 as a class, but it is an object").arg(index));
            return false;
        }
        *kind = target;
        return true;
    }

    bool ReadNewClass(Kind* kind)
    {
        std::uint16_t schema = 0, length = 0;
        if (!U16(&schema) || !U16(&length)) {
            Fail(QStringLiteral("the file ends inside a class description"));
            return false;
        }
        // Checked before the remaining length, so an oversized name is reported as too long rather
        // than as a truncated file.
        if (length > kMaxClassNameBytes) {
            Fail(QStringLiteral("a class name of %1 bytes is too long").arg(length));
            return false;
        }
        if (Remaining() < length) {
            Fail(QStringLiteral("the file ends inside a class name"));
            return false;
        }
        const QByteArray name(reinterpret_cast<const char*>(m_bytes.data() + m_pos), length);
        m_pos += length;
        // The name is checked before the schema, so an unknown class is reported even when its
        // schema is also nonzero.
        if (name == kListClass) {
            *kind = Kind::ListClass;
        } else if (name == kRecordClass) {
            *kind = Kind::RecordClass;
        } else {
            Fail(QStringLiteral("unknown class \"%1\"").arg(QString::fromLatin1(name)));
            return false;
        }
        if (schema != 0) {
            Fail(QStringLiteral("class %1 has schema %2, not 0")
                     .arg(QString::fromLatin1(name))
                     .arg(schema));
            return false;
        }
        // The class takes the next index only after both checks pass.
        return AddToMap({*kind, {}});
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    std::vector<Entry> m_map;
};

}  // namespace

QByteArray Serialize(const std::vector<CClearpaceObject>& records)
{
    QByteArray b;
    // An upper bound: the file is 36 bytes plus 10 per record with a short count, and 40 plus 10
    // per record with a long one.
    b.reserve(qsizetype(40 + 10 * records.size()));
    PutClass(b, kListClass);
    // 0xFFFF itself marks a long count, so exactly 65,535 records take FF FF and a dword.
    if (records.size() < kLongCount) {
        PutU16(b, std::uint16_t(records.size()));
    } else {
        PutU16(b, kLongCount);
        PutU32(b, std::uint32_t(records.size()));
    }
    bool first = true;
    // Each record is written in full, never as a reference, so the records take indices 4, 5, and
    // so on.
    for (const CClearpaceObject& r : records) {
        if (first)
            PutClass(b, kRecordClass);
        else
            PutU16(b, kRecordClassRef);
        first = false;
        PutU32(b, r.m_time);
        PutU32(b, r.m_rate);
    }
    return b;
}

std::optional<std::vector<CClearpaceObject>> Parse(std::span<const std::uint8_t> bytes,
                                                  QString* error)
{
    Reader reader(bytes);
    auto records = reader.ReadFile();
    // error is written only on failure, and only when a destination is given.
    if (!records && error)
        *error = reader.error;
    return records;
}

std::optional<std::vector<CClearpaceObject>> Parse(const QByteArray& bytes, QString* error)
{
    // A view over the array's bytes for the length of the call.
    return Parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           std::size_t(bytes.size())),
                 error);
}

}  // namespace vantrel::clearpace_archive
