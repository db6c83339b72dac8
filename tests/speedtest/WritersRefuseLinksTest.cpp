// Every file the program writes into its data folder, with a symbolic link in
// its place: the write is refused and reported, and nothing outside the folder
// changes or appears. (The history and the report have their own cases in
// ClearpaceFileTest and ClearpaceReportTest; the shared writer in SafeFileTest.)
#include "HostileFiles.h"
#include "content/DefaultBanner.h"
#include "monitor/CIpIgnoreList.h"
#include "options/ServerListSeed.h"
#include "tools/shared/ServerListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace vantrel;
using namespace vantrel::test;

// Each test gets three fresh temporary folders: the data folder under test, an outside folder the
// links point into, and a program folder holding seed files. QTemporaryDir removes all three when
// the fixture is destroyed.
class DataFolderLinks : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid() && m_outside.isValid() && m_program.isValid());
    }
    QString Data(const char* name) const { return m_data.filePath(QString::fromLatin1(name)); }
    QString Outside(const char* name) const { return m_outside.filePath(QString::fromLatin1(name)); }
    // An ASSERT inside a void helper returns only from the helper, so a failed open does not stop
    // the calling test; the file is flushed and closed when f goes out of scope.
    static void Put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Contents(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as the text "(missing)", so one comparison can tell
        // an absent target from one whose contents changed.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    QTemporaryDir m_data, m_outside, m_program;
};

TEST_F(DataFolderLinks, TheIgnoreListAndItsLock)
{
    // Each of the two names is linked in turn while the other is absent, and each link is tried
    // once with an existing target and once dangling: four runs in all.
    for (const char* linked : {"ipignore.dat", "ipignore.dat.lock"}) {
        SCOPED_TRACE(linked);
        QFile::remove(Data("ipignore.dat"));
        QFile::remove(Data("ipignore.dat.lock"));
        for (const bool targetExists : {true, false}) {
            // The link left by the previous inner run must go before a new one can be made under
            // the same name.
            QFile::remove(Data(linked));
            QFile::remove(Outside("target"));
            if (targetExists)
                Put(Outside("target"), "theirs");
            ASSERT_TRUE(MakeSymlink(Outside("target"), Data(linked)));
            CIpIgnoreList list(Data("ipignore.dat"));
            list.Load();
            // The streamed flag shows which of the two targets failed.
            EXPECT_FALSE(list.AddIgnoredAddress(0x0A000001)) << targetExists;
            EXPECT_TRUE(list.LastError().contains(QLatin1String("symbolic link"))) << list.LastError().toStdString();
            EXPECT_TRUE(QFileInfo(Data(linked)).isSymLink());
            EXPECT_EQ(Contents(Outside("target")), targetExists ? QByteArray("theirs") : QByteArray("(missing)"));
        }
    }
}

TEST_F(DataFolderLinks, TheSeededServerListsAndBanner)
{
    Put(m_program.filePath(kWhoIsListFile), "whois.example\n");
    Put(m_program.filePath(kTimeServerListFile), "time.example\n");
    Put(m_program.filePath(kDefaultBannerName), "GIF89a");
    // Dangling links: a write through them would create the targets.
    ASSERT_TRUE(MakeSymlink(Outside("whois"), Data(kWhoIsListFile)));
    ASSERT_TRUE(MakeSymlink(Outside("tslist"), Data(kTimeServerListFile)));
    ASSERT_TRUE(MakeSymlink(Outside("banner"), Data(kDefaultBannerName)));
    // SeedServerLists takes the program folder first, while SeedDefaultBanner takes the data
    // folder first.
    const ServerListSeedResult lists = SeedServerLists(m_program.path(), m_data.path());
    EXPECT_TRUE(lists.copied.isEmpty());
    EXPECT_NE(SeedDefaultBanner(m_data.path(), m_program.path()), SeedResult::Copied);
    // A file written through any of the dangling links would appear in the outside folder; its
    // entries are printed on failure.
    EXPECT_TRUE(QDir(m_outside.path()).isEmpty()) << QDir(m_outside.path()).entryList().join(' ').toStdString();
    for (const char* name : {kWhoIsListFile, kTimeServerListFile, kDefaultBannerName})
        EXPECT_TRUE(QFileInfo(Data(name)).isSymLink()) << name;
}

}  // namespace
