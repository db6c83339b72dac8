// Bounded, non-blocking reads and the advisory lock, against the things that
// can stand where a small regular file belongs.
#include "HostileFiles.h"
#include "QtPrinters.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string_view>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

TEST(SafeFile, ReadsOnlyRegularFilesWithinTheBound)
{
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    {
        QFile f(path("ten"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }
    ASSERT_TRUE(MakeFifo(path("fifo")));
    ASSERT_TRUE(MakeSymlink(path("fifo"), path("link-to-fifo")));
    ASSERT_TRUE(MakeSymlink(QStringLiteral("/dev/zero"), path("link-to-zero")));
    ASSERT_TRUE(MakeSymlink(path("ten"), path("link-to-ten")));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    ASSERT_TRUE(MakeSparse(path("sparse"), qint64(3) << 30));  // 3 GiB of nothing

    struct Case {
        const char* what;
        QString path;
        qint64 bound;
        FileError error;
        QByteArray bytes;
        const char* says;  // part of the message
    };
    const Case cases[] = {
        {"regular file", path("ten"), 100, FileError::None, "0123456789", ""},
        {"exactly the bound", path("ten"), 10, FileError::None, "0123456789", ""},
        {"one byte over the bound", path("ten"), 9, FileError::TooLarge, {}, "more than the 9"},
        {"symlink to a regular file", path("link-to-ten"), 100, FileError::None, "0123456789", ""},
        {"named pipe without a writer", path("fifo"), 100, FileError::NotRegular, {}, "named pipe"},
        {"symlink to a named pipe", path("link-to-fifo"), 100, FileError::NotRegular, {}, "named pipe"},
        {"/dev/zero", QStringLiteral("/dev/zero"), 100, FileError::NotRegular, {}, "character device"},
        {"symlink to /dev/zero", path("link-to-zero"), 100, FileError::NotRegular, {}, "character device"},
        {"folder", path("folder"), 100, FileError::NotRegular, {}, "folder"},
        {"missing", path("missing"), 100, FileError::Missing, {}, "No such file"},
        {"missing folder on the way", path("missing/x"), 100, FileError::Missing, {}, "No such file"},
        {"sparse file of 3 GiB", path("sparse"), 1 << 20, FileError::TooLarge, {}, "3221225472 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileReadResult r;
        ASSERT_TRUE(FinishesWithin(10s, [&] { r = ReadRegularFile(c.path, c.bound); }, {path("fifo")}));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.bytes, c.bytes);
        if (c.error == FileError::None) {
            EXPECT_TRUE(r.message.isEmpty());
        } else {
            EXPECT_TRUE(r.message.startsWith(c.path + QStringLiteral(": "))) << r.message.toStdString();
            EXPECT_TRUE(r.message.contains(QLatin1String(c.says))) << r.message.toStdString();
        }
    }

    // Only the head, when the head is all the reader wants.
    const FileReadResult head = ReadRegularFile(path("ten"), 4, Oversize::Truncate);
    EXPECT_TRUE(head.Ok());
    EXPECT_EQ(head.bytes, "0123");
    EXPECT_EQ(ReadRegularFile(path("fifo"), 4, Oversize::Truncate).error, FileError::NotRegular);

    // Files a library opens itself are only looked at.
    QString why;
    EXPECT_EQ(CheckRegularOrAbsent(path("ten")), FileError::None);
    EXPECT_EQ(CheckRegularOrAbsent(path("missing")), FileError::Missing);
    EXPECT_EQ(CheckRegularOrAbsent(path("link-to-fifo"), &why), FileError::NotRegular);
    EXPECT_TRUE(why.contains(QLatin1String("named pipe"))) << why.toStdString();
}

TEST(SafeFile, AttributesAreBoundedByWhatTheReadReturns)
{
    // sysfs says 4,096 bytes for every attribute: the size must not decide.
    const FileReadResult type = ReadAttributeFile(QStringLiteral("/sys/class/net/lo/type"), 64);
    ASSERT_TRUE(type.Ok()) << type.message.toStdString();
    EXPECT_EQ(type.bytes, "772\n");  // ARPHRD_LOOPBACK

    // A file that really holds more than the bound is refused all the same,
    // and /proc files (size 0) are read to their end.
    EXPECT_EQ(ReadAttributeFile(QStringLiteral("/proc/self/status"), 64).error, FileError::TooLarge);
    EXPECT_TRUE(ReadRegularFile(QStringLiteral("/proc/self/status"), 1 << 20).bytes.startsWith("Name:"));
}

TEST(SafeFile, LockIsExclusiveAndItsWaitBounded)
{
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QStringLiteral("list.lock"));
    {
        FileLock first(lockPath);
        ASSERT_TRUE(first.Locked()) << first.Error().toStdString();
        // flock() locks belong to the open file: a second open conflicts even
        // in the same process, as another process's would.
        FileLock second(lockPath, 50ms);
        EXPECT_FALSE(second.Locked());
        EXPECT_TRUE(second.Error().contains(lockPath)) << second.Error().toStdString();
        EXPECT_TRUE(second.Error().contains(QLatin1String("still locked"))) << second.Error().toStdString();
    }
    FileLock again(lockPath, 50ms);
    EXPECT_TRUE(again.Locked()) << again.Error().toStdString();

    // A lock file that is not ours to use is an error, not a hang.
    const QString fifoLock = dir.filePath(QStringLiteral("fifo.lock"));
    ASSERT_TRUE(MakeFifo(fifoLock));
    FileLock onFifo(fifoLock, 50ms);
    EXPECT_FALSE(onFifo.Locked());
    EXPECT_TRUE(onFifo.Error().contains(QLatin1String("named pipe"))) << onFifo.Error().toStdString();
    FileLock nowhere(dir.filePath(QStringLiteral("missing/x.lock")), 50ms);
    EXPECT_FALSE(nowhere.Locked());
    EXPECT_TRUE(nowhere.Error().contains(QLatin1String("missing/x.lock"))) << nowhere.Error().toStdString();
}

// The shared writer: a new file renamed into place, never a write through
// whatever stands in the file's place.
TEST(SafeFile, WritesReplaceOnlyRegularFilesAndNeverFollowLinks)
{
    QTemporaryDir dir, outside;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const QString victim = outside.filePath(QStringLiteral("victim"));
    const QString nowhere = outside.filePath(QStringLiteral("nowhere"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs");
    }
    ASSERT_TRUE(MakeSymlink(victim, path("link")));
    ASSERT_TRUE(MakeSymlink(nowhere, path("dangling")));
    ASSERT_TRUE(MakeSymlink(QStringLiteral("/dev/zero"), path("zero")));
    ASSERT_TRUE(MakeFifo(path("fifo")));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    {
        QFile f(path("read-only"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
        f.setPermissions(QFileDevice::ReadOwner);
    }
    const struct {
        const char* name;
        FileError error;
        const char* says;
    } refused[] = {
        {"link", FileError::NotRegular, "a symbolic link, not a regular file; refused"},
        {"dangling", FileError::NotRegular, "a symbolic link"},
        {"zero", FileError::NotRegular, "a symbolic link"},
        {"fifo", FileError::NotRegular, "a named pipe"},
        {"folder", FileError::NotRegular, "a folder"},
        {"read-only", FileError::OpenFailed, "may not be written"},
        {"missing/x", FileError::Missing, "No such file"},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        if (root && std::string_view(c.name) == "read-only")
            continue;  // root may write anything
        const FileWriteResult r = WriteFileAtomically(path(c.name), "ours");
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.message.contains(path(c.name)) && r.message.contains(QLatin1String(c.says)))
            << r.message.toStdString();
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("theirs"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink() && QFileInfo(path("dangling")).isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 5)
        << "no temporary file is left behind";

    // A new file gets the mode asked for; a replaced one keeps its own.
    const auto mode = [&](const char* name) {
        struct stat st {};
        return ::stat(QFile::encodeName(path(name)).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    ASSERT_TRUE(WriteFileAtomically(path("new"), "one", 0640).Ok());
    EXPECT_EQ(mode("new"), 0640u);
    ASSERT_EQ(::chmod(QFile::encodeName(path("new")).constData(), 0600), 0);
    ASSERT_TRUE(WriteFileAtomically(path("new"), "two").Ok());
    QFile n(path("new"));
    ASSERT_TRUE(n.open(QIODevice::ReadOnly));
    EXPECT_EQ(n.readAll(), QByteArray("two"));
    EXPECT_EQ(mode("new"), 0600u);

    // The lock: a link in its place, dangling or not, is refused, not made.
    FileLock viaLink(path("dangling"), 50ms);
    EXPECT_FALSE(viaLink.Locked());
    EXPECT_TRUE(viaLink.Error().contains(QLatin1String("symbolic link"))) << viaLink.Error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

}  // namespace
