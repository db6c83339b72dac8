// The shipped server lists: what the build puts in the program folder, and
// their copy into the data folder, which never replaces a file that is there
// and never waits on or swallows something that is no list.
#include "QtPrinters.h"
#include "core/SettingsStore.h"
#include "options/ServerListSeed.h"
#include "tools/shared/ServerListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

TEST(ShippedServerLists, HoldTheDefaultServersBesideTheProgram)
{
    const QString bin = QStringLiteral(VANTREL_BINARY_DIR "/bin/");
    const ServerList whois = ReadServerList(bin + QLatin1String(kWhoIsListFile));
    const ServerList time = ReadServerList(bin + QLatin1String(kTimeServerListFile));
    EXPECT_TRUE(whois.error.isEmpty()) << whois.error.toStdString();
    EXPECT_TRUE(time.error.isEmpty()) << time.error.toStdString();
    EXPECT_GE(whois.names.size(), 3);
    EXPECT_GE(time.names.size(), 3);
    // The pages select the stored server in the list, and Reset the default.
    EXPECT_TRUE(whois.names.contains(QString::fromLatin1(settings::WhoIs.defaultValue)));
    EXPECT_TRUE(time.names.contains(QString::fromLatin1(settings::TimeServer.defaultValue)));
}

class Seed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.isValid());
        ASSERT_TRUE(m_data.isValid());
        Write(Program("whois.txt"), "whois.one.example\nwhois.two.example\n");
        Write(Program("tslist.txt"), "time.one.example\n");
    }
    QString Program(const char* name) const { return m_program.filePath(QString::fromLatin1(name)); }
    QString Data(const char* name) const { return m_data.filePath(QString::fromLatin1(name)); }
    QStringList DataFiles() const { return QDir(m_data.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

    QTemporaryDir m_program;
    QTemporaryDir m_data;
};

TEST_F(Seed, CopiesWhatIsMissingOnceAndNeverReplacesTheUsersFiles)
{
    Write(Data("tslist.txt"), "my.own.server\n");
    ServerListSeedResult r = SeedServerLists(m_program.path(), m_data.path());
    EXPECT_EQ(r.copied, QStringList{"whois.txt"});
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ReadAll(Data("whois.txt")), "whois.one.example\nwhois.two.example\n");
    EXPECT_EQ(ReadAll(Data("tslist.txt")), "my.own.server\n");
    EXPECT_EQ(DataFiles(), (QStringList{"tslist.txt", "whois.txt"})) << "no temporary file left";

    // The user empties a list: it stays empty.
    Write(Data("whois.txt"), "");
    r = SeedServerLists(m_program.path(), m_data.path());
    EXPECT_TRUE(r.copied.isEmpty());
    EXPECT_EQ(ReadAll(Data("whois.txt")), "");

    // A symbolic link the user put there, even a dangling one, is theirs too.
    QFile::remove(Data("whois.txt"));
    ASSERT_EQ(::symlink("/nonexistent/list", QFile::encodeName(Data("whois.txt")).constData()), 0);
    r = SeedServerLists(m_program.path(), m_data.path());
    EXPECT_TRUE(r.copied.isEmpty());
    EXPECT_EQ(QFileInfo(Data("whois.txt")).symLinkTarget(), "/nonexistent/list");
}

TEST_F(Seed, ShippedFilesThatAreNoListsAreReportedAndNothingIsCreated)
{
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"missing", [](const QString& p) { QFile::remove(p); }},
        {"a FIFO", [](const QString& p) {
             QFile::remove(p);
             ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
         }},
        {"a folder", [](const QString& p) {
             QFile::remove(p);
             ASSERT_TRUE(QDir().mkdir(p));
         }},
        {"one byte over the bound", [](const QString& p) {
             Write(p, QByteArray(kMaxServerListBytes + 1, 'a'));
         }},
    };
    for (const auto& c : cases) {
        QDir(Program("whois.txt")).removeRecursively();
        c.make(Program("whois.txt"));
        const ServerListSeedResult r = SeedServerLists(m_program.path(), m_data.path());
        EXPECT_FALSE(r.copied.contains(QStringLiteral("whois.txt"))) << c.what;
        ASSERT_EQ(r.errors.size(), 1) << c.what;
        EXPECT_TRUE(r.errors[0].startsWith(Program("whois.txt") + QLatin1String(": "))) << r.errors[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(Data("whois.txt"))) << c.what;
    }
    // The other list was copied at the first call, and only once.
    EXPECT_EQ(DataFiles(), QStringList{"tslist.txt"});

    // Exactly at the bound is still a list.
    QDir(Program("whois.txt")).removeRecursively();
    QFile::remove(Program("whois.txt"));
    Write(Program("whois.txt"), QByteArray(kMaxServerListBytes, 'a'));
    const ServerListSeedResult r = SeedServerLists(m_program.path(), m_data.path());
    EXPECT_EQ(r.copied, QStringList{"whois.txt"});
    EXPECT_EQ(QFileInfo(Data("whois.txt")).size(), kMaxServerListBytes);
}

// The pages read the current directory's list; started from a folder
// without one they show the shipped list. A file the user put there (even an
// empty one, or something that is no list) is never passed over.
TEST_F(Seed, PagesReadTheCurrentFoldersListElseTheShippedOne)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_data.path()));
    const struct {
        const char* what;
        std::function<void()> make;  // what the current directory holds
        QStringList names;
        bool error;
    } cases[] = {
        {"no list", [] {}, {"time.one.example"}, false},
        {"its own list", [this] { Write(Data("tslist.txt"), "mine.example\r\n"); }, {"mine.example"}, false},
        {"an empty list", [this] { Write(Data("tslist.txt"), ""); }, {}, false},
        {"a FIFO", [this] { ASSERT_EQ(::mkfifo(QFile::encodeName(Data("tslist.txt")).constData(), 0644), 0); },
         {}, true},
        {"a dangling link", [this] {
             ASSERT_EQ(::symlink("/nonexistent/list", QFile::encodeName(Data("tslist.txt")).constData()), 0);
         }, {}, false},
    };
    for (const auto& c : cases) {
        QFile::remove(Data("tslist.txt"));
        c.make();
        const ServerList list = ReadPageServerList(kTimeServerListFile, m_program.path());
        EXPECT_EQ(list.names, c.names) << c.what;
        EXPECT_EQ(!list.error.isEmpty(), c.error) << c.what << ": " << list.error.toStdString();
    }
    // The other list is looked for the same way.
    EXPECT_EQ(ReadPageServerList(kWhoIsListFile, m_program.path()).names,
              (QStringList{"whois.one.example", "whois.two.example"}));
    QDir::setCurrent(before);
}

TEST_F(Seed, AnUnwritableDataFolderIsReported)
{
    const ServerListSeedResult r = SeedServerLists(m_program.path(), m_data.filePath(QStringLiteral("gone")));
    EXPECT_TRUE(r.copied.isEmpty());
    EXPECT_EQ(r.errors.size(), 2);
}

}  // namespace
