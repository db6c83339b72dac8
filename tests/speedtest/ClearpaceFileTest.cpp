// "clearpace.dat": the archive bytes against hand-written fixtures, every tag
// rule of the reader, and the history's file handling (missing, damaged,
// oversized, no regular file, two writers at once).
#include "tools/speedtest/CClearpaceHistory.h"
#include "tools/speedtest/ClearpaceArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using vantrel::CClearpaceHistory;
using vantrel::CClearpaceObject;
using vantrel::RecordClearpaceResult;
namespace archive = vantrel::clearpace_archive;

// The spaces only group the digits for reading, so they are stripped before fromHex decodes the
// pairs.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// This is 14 bytes: a 6-byte prefix and the 8-character class name. With the 2-byte count after
// it, an empty list is 16 bytes.
const QByteArray kListHeader = Hex("FFFF 0000 0800") + "CObArray";
// This is 22 bytes: a 6-byte prefix and the 16-character class name, written once, before the
// first record.
const QByteArray kRecordClass = Hex("FFFF 0000 1000") + "CClearpaceObject";

// Packs time, then rate, as two 4-byte values with the lowest byte first, giving the 8 bytes each
// record carries; Fields(1, 2) is 01 00 00 00 02 00 00 00.
QByteArray Fields(std::uint32_t time, std::uint32_t rate)
{
    QByteArray b;
    for (std::uint32_t v : {time, rate})
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// Time 0x5F5E1000, 28,800 bps: the example in the format's description.
const QByteArray kOneRecord = Hex(
    "FF FF 00 00 08 00 43 4F 62 41 72 72 61 79 01 00"
    "FF FF 00 00 10 00 43 43 6C 65 61 72 70 61 63 65 4F 62 6A 65 63 74"
    "00 10 5E 5F 80 70 00 00");

TEST(ClearpaceArchive, WriterMatchesTheFixtures)
{
    // An empty list is the header followed by a 2-byte count.
    EXPECT_EQ(archive::Serialize({}), kListHeader + Hex("0000"));
    EXPECT_EQ(archive::Serialize({}).size(), 16);
    EXPECT_EQ(archive::Serialize({{0x5F5E1000u, 28800}}), kOneRecord);
    // 46 bytes = 14 header + 2 count + 22 class description + 8 fields.
    EXPECT_EQ(kOneRecord.size(), 46);

    // Each further record costs 10 bytes: a 2-byte tag naming the class already described, plus
    // its 8 field bytes, so two records take 46 + 10 = 56.
    const QByteArray two = archive::Serialize({{0x5F5E1000u, 28800}, {0x5F5E1001u, 33600}});
    ASSERT_EQ(two.size(), 56);
    // The count sits right after the 14-byte header, at offset 14.
    EXPECT_EQ(two.left(46).mid(14, 2), Hex("0200"));
    EXPECT_EQ(two.mid(46), Hex("0380") + Fields(0x5F5E1001u, 33600));
}

TEST(ClearpaceArchive, CountsFrom0xFFFFTakeTheLongForm)
{
    // 65,534 still fits the 2-byte count; from 65,535 on, the count takes the long form.
    for (const std::size_t n : {std::size_t(65534), std::size_t(65535), std::size_t(65536)}) {
        std::vector<CClearpaceObject> records;
        for (std::size_t i = 0; i < n; ++i)
            records.emplace_back(std::uint32_t(i), std::uint32_t(i * 8));
        const QByteArray bytes = archive::Serialize(records);
        const bool longCount = n >= 65535;
        // The size is 36 + 10n: header 14, count 2, and 22 class plus 8 fields for the first
        // record, minus the 10 that 10n already counts for it. The long form adds 4 bytes, so
        // 65,534 records take 655,376 bytes.
        EXPECT_EQ(std::size_t(bytes.size()), 36 + 10 * n + (longCount ? 4 : 0)) << n;
        if (longCount)
            EXPECT_EQ(bytes.mid(14, 6), Hex("FFFF") + Fields(std::uint32_t(n), 0).left(4)) << n;
        else
            EXPECT_EQ(bytes.mid(14, 2), Hex("FEFF")) << n;
        // Parsing must give the records back, and serialising them again must give identical
        // bytes.
        const auto back = archive::Parse(bytes);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, records) << n;
        EXPECT_EQ(archive::Serialize(*back), bytes) << "load and save give the same bytes";
    }
}

TEST(ClearpaceArchive, ReaderAppliesEveryTagRule)
{
    const QByteArray r1 = Fields(100, 800), r2 = Fields(200, 1600), r3 = Fields(300, 2400);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<CClearpaceObject> expected;
    };
    // Each case names the index its reference tags point at, and the expected vectors show what
    // they resolve to: index 4 repeats the first record and index 5 the second.
    const std::vector<Case> cases = {
        {"one record", kOneRecord, {{0x5F5E1000u, 28800}}},
        {"class reference in the long form",
         kListHeader + Hex("0200") + kRecordClass + r1 + Hex("FF7F 03000080") + r2,
         {{100, 800}, {200, 1600}}},
        {"reference to a record read before (index 4)",
         kListHeader + Hex("0300") + kRecordClass + r1 + Hex("0380") + r2 + Hex("0400"),
         {{100, 800}, {200, 1600}, {100, 800}}},
        {"reference in the long form (index 5)",
         kListHeader + Hex("0300") + kRecordClass + r1 + Hex("0380") + r2 + Hex("FF7F 05000000"),
         {{100, 800}, {200, 1600}, {200, 1600}}},
        {"a second description of the record class takes the next index",
         kListHeader + Hex("0300") + kRecordClass + r1 + kRecordClass + r2 + Hex("0580") + r3,
         {{100, 800}, {200, 1600}, {300, 2400}}},
        {"count in the long form below 0xFFFF",
         kListHeader + Hex("FFFF 02000000") + kRecordClass + r1 + Hex("0380") + r2,
         {{100, 800}, {200, 1600}}},
        {"bytes after the list are ignored", kOneRecord + "trailing", {{0x5F5E1000u, 28800}}},
        {"empty list", kListHeader + Hex("0000"), {}},
    };
    // On failure the parser's error is printed, so the rule that broke is named.
    for (const Case& c : cases) {
        QString error;
        const auto records = archive::Parse(c.bytes, &error);
        ASSERT_TRUE(records) << c.what << ": " << error.toStdString();
        EXPECT_EQ(*records, c.expected) << c.what;
    }
}

TEST(ClearpaceArchive, RejectsWhatIsNoHistory)
{
    const QByteArray r1 = Fields(100, 800);
    QByteArray name63(63, 'X'), name64(64, 'X');
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;  // a word the error must name
    };
    // Every case must be refused, and the error must contain the case's reason word; the 63- and
    // 64-byte names place the bound on name length between them.
    const std::vector<Case> cases = {
        {"empty file", {}, "ends"},
        {"list schema 1", Hex("FFFF 0100 0800") + "CObArray" + Hex("0000"), "schema 1"},
        {"record schema 1", kListHeader + Hex("0100 FFFF 0100 1000") + "CClearpaceObject" + r1, "schema 1"},
        {"unknown class", Hex("FFFF 0000 0B00") + "CDWordArray" + Hex("0000"), "unknown class"},
        {"name of 63 bytes is read, and unknown", Hex("FFFF 0000 3F00") + name63 + Hex("0000"), "unknown class"},
        {"name of 64 bytes", Hex("FFFF 0000 4000") + name64 + Hex("0000"), "too long"},
        {"top-level null", Hex("0000"), "null"},
        {"top-level reference", Hex("0100"), "reference"},
        {"top-level record", kRecordClass + r1, "not a list"},
        {"class reference before any class", Hex("0180"), "not described"},
        {"null record", kListHeader + Hex("0100 0000"), "null"},
        {"reference to an object not read", kListHeader + Hex("0100 0900"), "not read"},
        {"reference to a class as an object", kListHeader + Hex("0100 0100"), "no record"},
        {"reference to the list itself", kListHeader + Hex("0100 0200"), "no record"},
        {"class reference to an object", kListHeader + Hex("0100 0280"), "is an object"},
        {"a list inside the list", kListHeader + Hex("0100 0180 0000"), "another class"},
        {"count larger than the file", kListHeader + Hex("FFFF 00000010"), "more than the file"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(archive::Parse(c.bytes, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
    }
    // Cut short anywhere, a file is refused.
    const QByteArray three = archive::Serialize({{1, 8}, {2, 16}, {3, 24}});
    // Three records serialise to 36 + 30 = 66 bytes, so every prefix from 0 to 65 bytes is tried.
    for (qsizetype n = 0; n < three.size(); ++n)
        EXPECT_FALSE(archive::Parse(three.left(n))) << "cut to " << n << " bytes";
}

// --- the file ------------------------------------------------------------------------

class HistoryFile : public testing::Test {
protected:
    // Each test gets a fresh temporary folder; the history path inside it does not exist until a
    // test creates it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("clearpace.dat"));
    }
    // An empty array stands for a file that is missing or cannot be opened.
    QByteArray Read() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opening WriteOnly truncates the file; the bytes are flushed when f closes at the end of the
    // scope.
    void Write(const QByteArray& bytes) const
    {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(HistoryFile, RecordsAppendAndZeroIsIgnored)
{
    // A zero rate is refused before anything touches the disk, so no file appears.
    EXPECT_FALSE(RecordClearpaceResult(0, m_path));
    EXPECT_FALSE(QFile::exists(m_path)) << "a rate of 0 leaves the file untouched";

    // before and after bracket the call, so the stored time must fall between them.
    const auto before = std::uint32_t(std::time(nullptr));
    EXPECT_EQ(RecordClearpaceResult(28800, m_path), 28800u);
    const auto after = std::uint32_t(std::time(nullptr));
    QByteArray bytes = Read();
    ASSERT_EQ(bytes.size(), 46);
    const auto records = archive::Parse(bytes);
    ASSERT_TRUE(records && records->size() == 1);
    EXPECT_GE(records->front().m_time, before);
    EXPECT_LE(records->front().m_time, after);
    EXPECT_EQ(records->front().m_rate, 28800u);

    EXPECT_EQ(RecordClearpaceResult(33600, m_path), 33600u);
    bytes = Read();
    ASSERT_EQ(bytes.size(), 56);
    // The second record refers back to the class described by the first instead of describing it
    // again.
    EXPECT_EQ(bytes.mid(46, 2), Hex("0380"));

    // Faster than 32 bits can say: the largest figure, not a wrapped one.
    EXPECT_EQ(RecordClearpaceResult(5'000'000'000ull, m_path), 0xFFFFFFFFu);
    // The file holds the clamped value, not only the value returned.
    EXPECT_EQ(archive::Parse(Read())->back().m_rate, 0xFFFFFFFFu);
}

TEST_F(HistoryFile, OpeningWithoutAFileWritesAnEmptyHistoryAndSavingReplacesTheFile)
{
    {
        // A missing file loads as an empty history with no error; leaving the scope saves it,
        // which is why the file is read only after the block.
        CClearpaceHistory history(m_path);
        EXPECT_EQ(history.GetCount(), 0);
        EXPECT_TRUE(history.LoadError().isEmpty());
    }
    EXPECT_EQ(Read(), kListHeader + Hex("0000"));

    // Saved by renaming a new file over the old one: a crash mid-save
    // leaves the old history whole.
    Write(kOneRecord);
    // If the save renames a new file over the path, the inode changes; rewriting the file in place
    // would keep the same inode.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &before), 0);
    {
        CClearpaceHistory history(m_path);
        ASSERT_EQ(history.GetCount(), 1);
    }
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // The loaded record is saved back unchanged, byte for byte.
    EXPECT_EQ(Read(), kOneRecord) << "load and save give the same bytes";
}

TEST_F(HistoryFile, UnreadableFilesStartANewHistoryAndAreKept)
{
    // These are the same bytes as the "list schema 1" case above, which the reader refuses.
    const QByteArray schema1 = Hex("FFFF 0100 0800") + "CObArray" + Hex("0000");
    QByteArray oversized;
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"schema 1", [&] { Write(schema1); }, "schema 1"},
        {"cut short", [&] { Write(kOneRecord.left(40)); }, "ends"},
        {"larger than the bound",
         [&] {
             Write(kOneRecord);
             // truncate pads the valid file with zero bytes to one past the bound, so only its
             // size is wrong.
             ASSERT_EQ(::truncate(QFile::encodeName(m_path).constData(),
                                  CClearpaceHistory::kMaxFileBytes + 1),
                       0);
         },
         "more"},
    };
    for (const Case& c : cases) {
        // Clears the copy left by the previous case, so each case checks its own .bad file.
        QFile::remove(m_path + ".bad");
        c.make();
        // Captured before the history opens, to compare with the copy kept aside.
        const QByteArray old = Read();
        {
            CClearpaceHistory history(m_path);
            EXPECT_EQ(history.GetCount(), 0) << c.what;
            EXPECT_TRUE(history.LoadError().contains(QLatin1String(c.reason)))
                << c.what << ": " << history.LoadError().toStdString();
        }
        // After the scope the path holds a fresh empty list, and the unreadable bytes survive in
        // path + ".bad".
        EXPECT_EQ(Read(), kListHeader + Hex("0000")) << c.what;
        QFile bad(m_path + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly)) << c.what;
        EXPECT_TRUE(bad.readAll() == old) << c.what << ": the damaged file is kept";
    }
}

TEST_F(HistoryFile, AFifoInItsPlaceNeitherBlocksNorIsReplaced)
{
    // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the
    // path were opened before its type is checked.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0644), 0);
    QString error;
    EXPECT_FALSE(RecordClearpaceResult(8000, m_path, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    // The pipe is neither removed nor renamed over.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HistoryFile, TwoWritersAtOnceLoseNothing)
{
    constexpr int kEach = 40;
    // Each writer stores 40 results in separate calls. A save built from a read taken before the
    // other thread's save would drop records, so exactly 80 must remain.
    auto writer = [&] {
        for (int i = 0; i < kEach; ++i)
            RecordClearpaceResult(1000 + std::uint64_t(i), m_path);
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    const auto records = archive::Parse(Read());
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), std::size_t(2 * kEach));
}

TEST_F(HistoryFile, AHistoryHeldElsewhereIsNotOverwritten)
{
    Write(kOneRecord);
    // flock locks belong to the open file description, so this lock on the separate lock file
    // conflicts with the one RecordClearpaceResult takes, even within the same process.
    const int fd = ::open(QFile::encodeName(m_path + ".lock").constData(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    QString error;
    // With the lock held elsewhere, the result is refused and the file keeps its single record.
    EXPECT_FALSE(RecordClearpaceResult(8000, m_path, &error));
    EXPECT_TRUE(error.contains(QLatin1String("another process"))) << error.toStdString();
    EXPECT_EQ(Read(), kOneRecord);
    {
        // Still read, and parsed: the lock guards saving only.
        CClearpaceHistory reader(m_path, std::chrono::milliseconds(0));
        // With a zero duration the lock is not obtained, yet the history still loads; the failure
        // shows only in LockError.
        EXPECT_EQ(reader.GetCount(), 1);
        EXPECT_TRUE(reader.LoadError().isEmpty()) << reader.LoadError().toStdString();
        EXPECT_TRUE(reader.LockError().contains(QLatin1String("another process")));
    }
    // Leaving the scope without the lock writes nothing.
    EXPECT_EQ(Read(), kOneRecord);
    ::close(fd);
    // Closing fd releases the lock, and the next result is stored.
    EXPECT_TRUE(RecordClearpaceResult(8000, m_path));
}

// The writer keeps the newest results that fit the reader's bound, so the
// file it writes is always read back; a list read longer than that (only a
// file of back-references can hold one) is cut to the newest.
TEST_F(HistoryFile, NeverOutgrowsWhatItReads)
{
    constexpr std::size_t kMax = CClearpaceHistory::kMaxRecords;
    // This pins the bound that the size arithmetic below depends on.
    ASSERT_EQ(kMax, 1'677'717u);
    std::vector<CClearpaceObject> full;
    full.reserve(kMax);
    for (std::size_t i = 0; i < kMax; ++i)
        full.emplace_back(std::uint32_t(i), std::uint32_t(1000 + i));
    Write(archive::Serialize(full));
    // 36 + 10 × 1,677,717 + 4 for the long count = 16,777,210 bytes.
    ASSERT_EQ(Read().size(), 16'777'210);
    EXPECT_EQ(RecordClearpaceResult(77, m_path), 77u);
    QByteArray bytes = Read();
    // Adding 77 drops the record with time 0, so the size stays the same and the first record
    // becomes (1, 1001).
    EXPECT_EQ(bytes.size(), 16'777'210) << "one in, the oldest out";
    {
        CClearpaceHistory history(m_path);
        EXPECT_TRUE(history.LoadError().isEmpty()) << history.LoadError().toStdString();
        ASSERT_EQ(std::size_t(history.GetCount()), kMax);
        EXPECT_EQ(history.GetAt(0), CClearpaceObject(1, 1001));
        EXPECT_EQ(history.GetAt(int(kMax) - 1).m_rate, 77u);
    }
    // There is no .bad copy, so the file written at the bound was read back as valid.
    EXPECT_FALSE(QFile::exists(m_path + ".bad"));

    // One record in full, then references to it: 2 bytes each in the file,
    // 10 each once written out.
    const std::uint32_t count = std::uint32_t(kMax) + 1000;
    // A long count of kMax + 1000 is followed by one full record; every further entry is the
    // 2-byte reference to index 4, the first record. The file is 3,357,482 bytes yet lists
    // 1,678,717 records.
    QByteArray refs = kListHeader + Hex("FFFF") + Fields(count, 0).left(4) + kRecordClass + Fields(5, 50);
    for (std::uint32_t i = 1; i < count; ++i)
        refs += Hex("0400");
    ASSERT_LT(refs.size(), 4 * 1024 * 1024);
    Write(refs);
    {
        CClearpaceHistory history(m_path);
        EXPECT_EQ(std::size_t(history.GetCount()), kMax);
        // Loading keeps the newest kMax records and says so in Note; saving then writes them in
        // full, back at 16,777,210 bytes.
        EXPECT_TRUE(history.Note().contains("only the newest")) << history.Note().toStdString();
    }
    EXPECT_EQ(Read().size(), 16'777'210) << "written no larger than the reader takes";
    EXPECT_EQ(archive::Parse(Read())->size(), kMax);
}

// Damaged files are kept under a name of their own: an earlier copy, or a
// link planted under the next name, is never replaced or followed.
TEST_F(HistoryFile, AnEarlierBadCopyIsNeverReplaced)
{
    // victim lies outside the history's folder; the symbolic link planted at .bad.2 points to it.
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("victim");
    }
    const QByteArray damaged[] = {"first damage", "second damage", "third damage"};
    // Each damaged write is followed by opening a history, which moves the unreadable file aside
    // and leaves an empty list in its place.
    Write(damaged[0]);
    { CClearpaceHistory history(m_path); }
    Write(damaged[1]);
    ASSERT_TRUE(QFile::link(victim, m_path + ".bad.2"));
    { CClearpaceHistory history(m_path); }
    Write(damaged[2]);
    { CClearpaceHistory history(m_path); }
    auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    // Copies are named .bad, .bad.1 and so on. The link at .bad.2 is skipped rather than written
    // through, so the third copy lands at .bad.3 and victim still reads "victim".
    EXPECT_EQ(contents(m_path + ".bad"), damaged[0]);
    EXPECT_EQ(contents(m_path + ".bad.1"), damaged[1]);
    EXPECT_TRUE(QFileInfo(m_path + ".bad.2").isSymLink());
    EXPECT_EQ(contents(m_path + ".bad.3"), damaged[2]);
    EXPECT_EQ(contents(victim), QByteArray("victim"));
    EXPECT_EQ(Read(), kListHeader + Hex("0000"));
}

// A link in the place of the history or of its lock file is refused like a
// named pipe: nothing it points to is read, written or created.
TEST_F(HistoryFile, LinksInItsPlaceAreRefused)
{
    QTemporaryDir outside;
    const QString target = outside.filePath("target");
    // theirs is a valid archive, so finding the target's bytes unchanged shows that nothing was
    // written through the link.
    const QByteArray theirs = archive::Serialize({{9, 99}});
    struct Case {
        const char* what;
        QString link;
        bool targetExists;
    };
    const Case cases[] = {
        {"history linked to a file", m_path, true},
        {"history linked to nothing", m_path, false},
        {"lock file linked to nothing", m_path + ".lock", false},
        {"lock file linked to a file", m_path + ".lock", true},
    };
    for (const Case& c : cases) {
        // Each case starts with nothing at the history, lock file and target paths.
        QFile::remove(m_path);
        QFile::remove(m_path + ".lock");
        QFile::remove(target);
        if (c.targetExists) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        // QFile::link makes a symbolic link, which dangles when no target was written.
        ASSERT_TRUE(QFile::link(target, c.link));
        QString error;
        EXPECT_FALSE(RecordClearpaceResult(8000, m_path, &error)) << c.what;
        EXPECT_TRUE(error.contains("symbolic link")) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(QFileInfo(c.link).isSymLink()) << c.what;
        if (c.targetExists) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), theirs) << c.what;
        } else {
            EXPECT_FALSE(QFileInfo::exists(target)) << c.what << ": nothing is made through the link";
        }
        // A refused link is not treated as a damaged history, so no .bad copy appears.
        EXPECT_FALSE(QFileInfo::exists(m_path + ".bad")) << c.what;
    }
}

}  // namespace
