// The WhoIs tool's pure pieces: the dialog's domain, the answer's cut, the
// record-list referral, the shown text, the server setting and the server
// list files.
#include "QtPrinters.h"
#include "tools/shared/ServerListFile.h"
#include "tools/shared/ToolServer.h"
#include "tools/whois/WhoIsReply.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;

namespace {

TEST(WhoIsReply, LastTwoLabels)
{
    const struct {
        const char* host;
        const char* domain;
    } cases[] = {
        {"www.mail.example.co.uk", "co.uk"},  // a country's second level is cut too
        {"www.example.com", "example.com"},
        {"example.com", "example.com"},
        {"localhost", "localhost"},
        {"", ""},
        {".com", ".com"},
        {"a..b", ".b"},
        {"example.com.", "com."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastTwoLabels(QString::fromLatin1(c.host)), QString::fromLatin1(c.domain)) << c.host;
}

TEST(WhoIsReply, AnswerIsCutAtTheCapAndAtTheFirstNul)
{
    EXPECT_EQ(WhoIsAnswer(QByteArray(40000, 'x')).size(), kMaxWhoIsAnswer);
    EXPECT_EQ(WhoIsAnswer(QByteArray(kMaxWhoIsAnswer, 'x')).size(), kMaxWhoIsAnswer);
    EXPECT_EQ(WhoIsAnswer(QByteArray("Domain\0rest", 11)), QByteArray("Domain"));
    EXPECT_EQ(WhoIsAnswer(QByteArray()), QByteArray());
}

const QByteArray kRecordList =
    "Aborting search 50 records found .....\n"
    "Example Holdings (EXAMPLE-DOM)                          EXAMPLE.COM\n"
    "Example Web (EXAMPLE2-DOM)                              EXAMPLE.COM.AU\n"
    "To single out one record, look it up with \"!xxx\", where xxx is the\n"
    "handle, shown in parenthesis following the name, which comes first.\n";

TEST(WhoIsReply, ReferralHandle)
{
    const struct {
        const char* name;
        QByteArray answer;
        QByteArray query;
        std::optional<QByteArray> handle;
    } cases[] = {
        {"list: the handle of the domain's line, lower case", kRecordList, "example.com",
         QByteArray("example-dom")},
        {"the first occurrence counts", kRecordList, "example.com.au", QByteArray("example2-dom")},
        {"no list marker", "Example Holdings (EXAMPLE-DOM) EXAMPLE.COM\n", "example.com", std::nullopt},
        {"marker is case-sensitive", QByteArray(kRecordList).replace("To single", "to single"),
         "example.com", std::nullopt},
        {"query with capitals finds nothing", kRecordList, "EXAMPLE.COM", std::nullopt},
        {"domain on the first line: no second query",
         "Example Holdings (EXAMPLE-DOM) EXAMPLE.COM\nTo single out one record\n", "example.com",
         std::nullopt},
        {"domain not in the list", kRecordList, "other.org", std::nullopt},
        {"no parentheses: the start of the line", "x\nEXAMPLE-DOM EXAMPLE.COM\nTo single out one\n",
         "example.com", QByteArray("example-dom ")},
        {"only a closing parenthesis", "x\nHANDLE) example.com\nTo single out one\n", "example.com",
         QByteArray("handle")},
        {"domain at the start of its line: no handle", "x\nexample.com\nTo single out one\n",
         "example.com", std::nullopt},
        {"CR LF line ends", "x\r\nName (H-1) EXAMPLE.COM\r\nTo single out one\r\n", "example.com",
         QByteArray("h-1")},
        {"empty query", kRecordList, "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferralHandle(c.answer, c.query), c.handle) << c.name;
}

TEST(WhoIsReply, ShownText)
{
    const struct {
        const char* name;
        QByteArray answer;
        QByteArray shown;
    } cases[] = {
        {"line feeds become CR LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF stays CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"from Registrant: on", "Header\nRegistrant:\n  Name\n", "Registrant:\r\n  Name\r\n"},
        {"Registrant: with CR LF is not the marker", "Header\r\nRegistrant:\r\n", "Header\r\nRegistrant:\r\n"},
        {"the first Registrant: line counts", "H\nRegistrant:\nA\nRegistrant:\nB",
         "Registrant:\r\nA\r\nRegistrant:\r\nB"},
        {"empty", "", ""},
        {"leading line feed", "\nx", "\r\nx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownWhoIsText(c.answer), c.shown) << c.name;
}

TEST(WhoIsReply, LookupFollowsTheListAndKeepsItWhenTheSecondQueryFails)
{
    QList<QByteArray> asked;
    bool secondWorks = true;
    const WhoIsAsk ask = [&](const QByteArray& q) -> std::optional<QByteArray> {
        asked.append(q);
        if (q == "example.com")
            return kRecordList;
        if (secondWorks)
            return QByteArray("Domain Name: EXAMPLE.COM\n");
        return std::nullopt;
    };
    WhoIsResult r = RunWhoIsLookup(QStringLiteral("example.com"), ask);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.text, QStringLiteral("Domain Name: EXAMPLE.COM\r\n"));
    EXPECT_EQ(asked, (QList<QByteArray>{"example.com", "example-dom"}));

    secondWorks = false;
    r = RunWhoIsLookup(QStringLiteral("example.com"), ask);
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("Aborting search 50 records found .....\r\n")));

    r = RunWhoIsLookup(QStringLiteral("nowhere.example"),
                       [](const QByteArray&) { return std::optional<QByteArray>(); });
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.text, QStringLiteral("Could not run query for \"nowhere.example\""));
}

TEST(ToolServer, Setting)
{
    const struct {
        const char* setting;
        std::optional<std::pair<const char*, int>> server;
    } cases[] = {
        {"whois.example.net", std::pair{"whois.example.net", 43}},
        {"  whois.example.net  ", std::pair{"whois.example.net", 43}},
        {"127.0.0.1:4343", std::pair{"127.0.0.1", 4343}},
        {"host:65535", std::pair{"host", 65535}},
        {"[::1]:4343", std::pair{"::1", 4343}},
        {"[::1]", std::pair{"::1", 43}},
        {"::1", std::pair{"::1", 43}},
        {"2001:db8::5", std::pair{"2001:db8::5", 43}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:123456", std::nullopt},
        {"host:4x", std::nullopt},
        {"host:-1", std::nullopt},
        {":43", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[]:43", std::nullopt},
        {"[::1", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ToolServer> s = ParseToolServer(QString::fromLatin1(c.setting), kWhoIsPort);
        ASSERT_EQ(s.has_value(), c.server.has_value()) << c.setting;
        if (s) {
            EXPECT_EQ(s->host, QString::fromLatin1(c.server->first)) << c.setting;
            EXPECT_EQ(s->port, c.server->second) << c.setting;
        }
    }
}

TEST(ServerList, Lines)
{
    EXPECT_EQ(ParseServerList("b.example\r\n\r\n  lead.example \t\r\n\nlast.example"),
              (QStringList{"b.example", "  lead.example", "last.example"}));
    EXPECT_EQ(ParseServerList(""), QStringList());
    EXPECT_EQ(ParseServerList("\n \r\n\t\n"), QStringList());
    // Not UTF-8: replacement characters, never a failure.
    EXPECT_EQ(ParseServerList("caf\xE9.example\n").size(), 1);
}

TEST(ServerList, FileIsReadOnlyWhenRegularAndBounded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("whois.txt"));

    // Absent: empty, no error.
    ServerList list = ReadServerList(path);
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_TRUE(list.error.isEmpty());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("one.example\r\ntwo.example\r\n");
    f.close();
    list = ReadServerList(path);
    EXPECT_EQ(list.names, (QStringList{"one.example", "two.example"}));
    EXPECT_TRUE(list.error.isEmpty());

    // Exactly at the bound is read; one byte more is refused.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray big(kMaxServerListBytes, 'a');
    big[10] = '\n';
    f.write(big);
    f.close();
    list = ReadServerList(path);
    EXPECT_EQ(list.names.size(), 2);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n");
    f.close();
    list = ReadServerList(path);
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_TRUE(list.error.contains(QStringLiteral("more than"))) << list.error.toStdString();

    // A FIFO or a folder in its place: an error at once, never a wait.
    const QString fifo = dir.filePath(QStringLiteral("tslist.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    list = ReadServerList(fifo);
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_TRUE(list.error.contains(QStringLiteral("not a regular file"))) << list.error.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    EXPECT_FALSE(ReadServerList(dir.filePath(QStringLiteral("folder"))).error.isEmpty());
    // /dev/zero would never end.
    EXPECT_TRUE(ReadServerList(QStringLiteral("/dev/zero")).error.contains(QStringLiteral("not a regular file")));
}

}  // namespace
