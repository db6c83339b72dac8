// "OEM.ID": the distributor's number and the two link-button pairs.
#include "HostileFiles.h"
#include "app/OemFile.h"

#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// One expected parse result; a null caption means that pair must be absent, and its link is then
// never read.
struct Expect {
    int number;
    const char* rightCaption;  // null: no right pair
    const char* rightLink;
    const char* leftCaption;   // null: no left pair
    const char* leftLink;
};

// A presence mismatch is a fatal assertion, so it returns from this helper only: the remaining
// checks of that case are skipped, and the table loop goes on to the next case.
void Check(const OemFileContents& got, const Expect& want, const std::string& what)
{
    EXPECT_EQ(got.number, want.number) << what;
    ASSERT_EQ(got.right.has_value(), want.rightCaption != nullptr) << what;
    if (got.right) {
        // Expectations are UTF-8 literals, so "Caf\xc3\xa9" in a row stands for the decoded
        // caption.
        EXPECT_EQ(got.right->caption, QString::fromUtf8(want.rightCaption)) << what;
        EXPECT_EQ(got.right->link, QString::fromUtf8(want.rightLink)) << what;
    }
    ASSERT_EQ(got.left.has_value(), want.leftCaption != nullptr) << what;
    if (got.left) {
        EXPECT_EQ(got.left->caption, QString::fromUtf8(want.leftCaption)) << what;
        EXPECT_EQ(got.left->link, QString::fromUtf8(want.leftLink)) << what;
    }
}

// The rows pin the number rules: a missing, zero or non-numeric first line gives 1; negatives
// stay; 99999999999999999999 clamps to 2147483647.
TEST(OemFile, ParseTable)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        Expect want;
    };
    const Case cases[] = {
        {"empty file", "", {1, nullptr, nullptr, nullptr, nullptr}},
        {"0 on line 1 means 1", "0\r\n", {1, nullptr, nullptr, nullptr, nullptr}},
        {"number only, no line end", "  \t42", {42, nullptr, nullptr, nullptr, nullptr}},
        {"atoi: digits up to the first non-digit", "17abc\n", {17, nullptr, nullptr, nullptr, nullptr}},
        {"atoi: not a number is 0, so 1", "abc\n", {1, nullptr, nullptr, nullptr, nullptr}},
        {"negative number kept", "-5\n", {-5, nullptr, nullptr, nullptr, nullptr}},
        {"huge number saturates", "99999999999999999999\n",
         {2147483647, nullptr, nullptr, nullptr, nullptr}},
        {"one button pair (the right button)", "37\r\nPartner\r\nhttp://p.example/\r\n",
         {37, "Partner", "http://p.example/", nullptr, nullptr}},
        {"two button pairs, Unix line ends", "8\nRight\nhttp://r.example/\nLeft\nhttp://l.example/\n",
         {8, "Right", "http://r.example/", "Left", "http://l.example/"}},
        {"captions are not trimmed", "3\n  Spaced  \n http://s.example/ \n",
         {3, "  Spaced  ", " http://s.example/ ", nullptr, nullptr}},
        {"ends after a caption: pair with an empty link", "5\nRight\n",
         {5, "Right", "", nullptr, nullptr}},
        {"ends after the left caption", "5\nRight\nhttp://r/\nLeft",
         {5, "Right", "http://r/", "Left", ""}},
        {"lines after the fifth are ignored", "2\na\nb\nc\nd\ne\nf\n", {2, "a", "b", "c", "d"}},
        {"Latin-1 caption", "4\nCaf\xe9\nhttp://c/\n", {4, "Caf\xc3\xa9", "http://c/", nullptr, nullptr}},
        {"UTF-8 caption", "4\nCaf\xc3\xa9\nhttp://c/\n", {4, "Caf\xc3\xa9", "http://c/", nullptr, nullptr}},
    };
    // Each row's name goes with its failures, so a report names the broken case.
    for (const Case& c : cases)
        Check(ParseOemFile(c.bytes), c.want, c.what);
}

TEST(OemFile, OversizedFileIsReadOnlyToItsHead)
{
    // A 1 MiB first line: only the head is looked at, and nothing breaks.
    QByteArray bytes = "12";
    // 1 << 20 is 1,048,576 bytes of 'x' after the digits, so the number reads as 12, and the pair
    // lines start beyond the part that is parsed.
    bytes.append(QByteArray(1 << 20, 'x'));
    bytes.append("\nRight\nhttp://r/\n");
    const OemFileContents got = ParseOemFile(bytes);
    EXPECT_EQ(got.number, 12);
    EXPECT_FALSE(got.right.has_value());  // lies beyond the head
}

TEST(OemFile, ReadsFromDiskAndMissingFileIsNumberOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("OEM.ID"));
    // A missing file, a folder, a named pipe and /dev/zero all give the default of number 1 with
    // no pairs.
    Check(ReadOemFile(path), {1, nullptr, nullptr, nullptr, nullptr}, "missing file");

    // A folder of that name cannot be read as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("OEM.ID")));
    Check(ReadOemFile(path), {1, nullptr, nullptr, nullptr, nullptr}, "folder");
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("OEM.ID")));

    // Nor a named pipe (open() would wait for a writer for ever) or a device.
    ASSERT_TRUE(vantrel::test::MakeFifo(path));
    OemFileContents fromFifo;
    // The read must finish within 10 seconds; a blocking open on the pipe would fail this
    // assertion.
    ASSERT_TRUE(vantrel::test::FinishesWithin(std::chrono::seconds(10), [&] { fromFifo = ReadOemFile(path); },
                                              {path}));
    Check(fromFifo, {1, nullptr, nullptr, nullptr, nullptr}, "named pipe");
    // The pipe is removed so the same path can become the symlink.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(vantrel::test::MakeSymlink(QStringLiteral("/dev/zero"), path));
    Check(ReadOemFile(path), {1, nullptr, nullptr, nullptr, nullptr}, "/dev/zero");
    ASSERT_TRUE(QFile::remove(path));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("9\r\nR\r\nhttp://r/\r\nL\r\nhttp://l/\r\n");
    f.close();
    // CRLF line ends are stripped from both captions and links.
    Check(ReadOemFile(path), {9, "R", "http://r/", "L", "http://l/"}, "on disk");
    // The file is only ever read.
    EXPECT_EQ(QFileInfo(path).size(), 31);
}

TEST(OemFile, PathIsInTheProgramFolder)
{
    qputenv("VANTREL_PROGRAM_FOLDER", "/opt/vt");
    EXPECT_EQ(OemFilePath(), QStringLiteral("/opt/vt/OEM.ID"));
    // Unset again so later tests do not see this program folder.
    qunsetenv("VANTREL_PROGRAM_FOLDER");
}

}  // namespace
