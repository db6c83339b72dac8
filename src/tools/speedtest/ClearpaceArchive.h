#pragma once
// The speed-test results file "clearpace.dat" as bytes: an object archive
// holding one list object ("CObArray", schema 0) whose elements are result
// objects ("CClearpaceObject", schema 0) of two little-endian dwords, the time
// (seconds since 1970-01-01 UTC) and the rate (bits per second).
//
// Tags (16-bit words unless said otherwise):
//   FF FF                new class: word schema, word name length, the name
//   80 00 | k            an object of the class described with index k
//   7F FF + dword        the long tag form: the same meanings in 32 bits
//                        (class references have bit 31 set); for indices
//                        of 0x7FFF and above
//   k (bit 15 clear)     a reference to the object read with index k; 0 is null
// Indices count from 1 in the order of appearance: each class description and
// each object written in full takes the next one. Here the list's class is 1,
// the list 2, the record class 3, the records 4, 5, ...
// Counts are a word below 0xFFFF, else FF FF and a dword.
//
// One record (time 0x5F5E1000, 28,800 bits per second), 46 bytes:
//   FF FF 00 00 08 00 43 4F 62 41 72 72 61 79          new class "CObArray"
//   01 00                                              count 1
//   FF FF 00 00 10 00 43 43 6C 65 61 72 70 61 63 65    new class
//   4F 62 6A 65 63 74                                  "CClearpaceObject"
//   00 10 5E 5F 80 70 00 00                            time, rate
// Each further record is 10 bytes: 03 80 (class 3), time, rate.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

// One speed-test result.
class CClearpaceObject {
public:
    // Made now, with no rate (the reader fills both fields in).
    CClearpaceObject();
    // Made now, with a rate in bits per second.
    explicit CClearpaceObject(std::uint32_t rate);
    CClearpaceObject(std::uint32_t time, std::uint32_t rate) : m_time(time), m_rate(rate) {}

    bool operator==(const CClearpaceObject&) const = default;

    std::uint32_t m_time = 0;  // seconds since 1970-01-01 00:00:00 UTC
    std::uint32_t m_rate = 0;  // bits per second
};

namespace clearpace_archive {

inline constexpr const char* kListClass = "CObArray";
inline constexpr const char* kRecordClass = "CClearpaceObject";
// The longest class name a description may carry; 64 bytes or more is refused.
inline constexpr std::size_t kMaxClassNameBytes = 63;

// The length of the file Serialize makes for `records` records.
constexpr std::size_t SerializedSize(std::size_t records)
{
    if (records == 0)
        return 16;
    return 14 + (records < 0xFFFF ? 2 : 6) + 20 + 10 * (records - 1) + 10;
}
// The most records whose file fits in `bytes` bytes.
constexpr std::size_t MaxRecordsWithin(std::size_t bytes)
{
    if (bytes < SerializedSize(1))
        return 0;
    const std::size_t n = (bytes - 36) / 10;  // the count in one word
    if (n < 0xFFFF)
        return n;
    // The count in a word and a dword, from 65,535 records on.
    return bytes < SerializedSize(0xFFFF) ? 0xFFFE : (bytes - 40) / 10;
}
static_assert(SerializedSize(1) == 46 && SerializedSize(2) == 56 && SerializedSize(0xFFFF) == 655390);
static_assert(MaxRecordsWithin(655389) == 0xFFFE && MaxRecordsWithin(655390) == 0xFFFF);
static_assert(SerializedSize(MaxRecordsWithin(16 * 1024 * 1024)) <= 16 * 1024 * 1024);
static_assert(SerializedSize(MaxRecordsWithin(16 * 1024 * 1024) + 1) > 16 * 1024 * 1024);

// The file's bytes for a history, oldest record first.
QByteArray Serialize(const std::vector<CClearpaceObject>& records);

// The history in a file's bytes; nothing and a reason (in `error`) for bytes
// that are not such a file. Bytes after the list are ignored.
std::optional<std::vector<CClearpaceObject>> Parse(std::span<const std::uint8_t> bytes,
                                                  QString* error = nullptr);
std::optional<std::vector<CClearpaceObject>> Parse(const QByteArray& bytes,
                                                  QString* error = nullptr);

}  // namespace clearpace_archive
}  // namespace vantrel
