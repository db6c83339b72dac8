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

// Tests the WhoIs tool's parts that need no network: cutting a host to a domain, capping an
// answer, finding a referral handle in a record list, making the shown text, running a lookup
// through an injected ask function, and parsing server settings and server list files. Most tests
// are tables of cases, each checked with its name or input as the failure message. RunWhoIsLookup
// is fed hand-built WhoIsReceived values, so each way a query can end is checked without a socket.
// Only the ServerList file test touches the file system, inside a temporary folder.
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

TEST(WhoIsReply, RegistrableDomainByThePublicSuffixList)
{
    const struct {
        const char* host;
        const char* domain;
    } cases[] = {
        {"shop.example.co.uk", "example.co.uk"},
        {"www.mail.example.co.uk", "example.co.uk"},
        {"www.example.com", "example.com"},
        {"example.com", "example.com"},
        {"a.b.example.com.au", "example.com.au"},
        {"Shop.Example.CO.UK.", "example.co.uk"},
        {"www.mail.co.uk", "mail.co.uk"},
        {"co.uk", "co.uk"},  // a public suffix alone has none: kept
        {"localhost", "localhost"},
        {"192.168.1.20", "192.168.1.20"},
        {"2001:db8::1", "2001:db8::1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegistrableDomain(QString::fromLatin1(c.host)), QString::fromLatin1(c.domain)) << c.host;
}

TEST(WhoIsReply, AnswerIsCutAtTheCapAndAtTheFirstNul)
{
    // 40000 bytes come back as kMaxWhoIsAnswer bytes, and an answer exactly at the cap is kept
    // whole.
    EXPECT_EQ(WhoIsAnswer(QByteArray(40000, 'x')).size(), kMaxWhoIsAnswer);
    EXPECT_EQ(WhoIsAnswer(QByteArray(kMaxWhoIsAnswer, 'x')).size(), kMaxWhoIsAnswer);
    // The length 11 is given so the NUL sits inside the array. Only the six bytes before it
    // remain.
    EXPECT_EQ(WhoIsAnswer(QByteArray("Domain\0rest", 11)), QByteArray("Domain"));
    EXPECT_EQ(WhoIsAnswer(QByteArray()), QByteArray());
}

// The list's marker line and its handles in parentheses are what ReferralHandle reads. Here the
// marker is the last two lines, and a domain line comes before it.
const QByteArray kRecordList =
    "Aborting search 50 records found .....\n"
    "Example Holdings (EXAMPLE-DOM)                          EXAMPLE.COM\n"
    "Example Web (EXAMPLE2-DOM)                              EXAMPLE.COM.AU\n"
    "To single out one record, look it up with \"!xxx\", where xxx is the\n"
    "handle, shown in parenthesis following the name, which comes first.\n";

TEST(WhoIsReply, ReferralHandle)
{
    // From the cases, a handle is found only with the case-sensitive marker and a query in lower
    // case. The domain must be on a line after the first, and not at that line's start. The handle
    // is taken from "(" to ")", or from the line start when there is no "(", and comes back lower
    // case. The no-parentheses case keeps a trailing space: "example-dom ".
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
    // Bare line feeds become CR LF. The text starts at the first "Registrant:" line only when a
    // bare line feed ends it. With CR LF that line is not the marker, and the whole answer is
    // kept.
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

// A query the server ended by closing, with the given bytes and no detail.
WhoIsReceived Whole(const QByteArray& bytes)
{
    return {WhoIsReceived::End::Closed, bytes, {}};
}

TEST(WhoIsReply, LookupFollowsTheListAndKeepsItWhenTheSecondQueryFails)
{
    // The first answer as shown. When the second query fails, it comes before the failure note.
    const QString list = QString::fromLatin1(ShownWhoIsText(kRecordList));
    const QString couldNot = QStringLiteral("Could not run query for \"example-dom\": ");
    const struct {
        const char* name;
        WhoIsReceived second;
        QString text;     // the box
        QString failure;  // empty: the record came whole
    } cases[] = {
        {"the record", Whole("Domain Name: EXAMPLE.COM\n"), QStringLiteral("Domain Name: EXAMPLE.COM\r\n"), {}},
        {"no connection",
         {WhoIsReceived::End::NoConnection, {}, QStringLiteral("connect(h port 43): Connection refused")},
         list + "\r\n" + couldNot + "The connection to the WhoIs server failed: connect(h port 43): Connection refused.",
         couldNot + "The connection to the WhoIs server failed: connect(h port 43): Connection refused."},
        {"stalled until the deadline",
         {WhoIsReceived::End::Deadline, "Domain Na", QStringLiteral("h port 43 did not finish")},
         list + "\r\n" + couldNot + "The WhoIs server did not finish its answer in time.",
         couldNot + "The WhoIs server did not finish its answer in time."},
        {"closed without an answer", Whole(""),
         list + "\r\n" + couldNot + "The WhoIs server closed the connection without an answer.",
         couldNot + "The WhoIs server closed the connection without an answer."},
    };
    for (const auto& c : cases) {
        QList<QByteArray> asked;
        // Records each query it is asked. It answers the list for example.com, and the case's
        // second result for anything else.
        const WhoIsAsk ask = [&](const QByteArray& q) {
            asked.append(q);
            return q == "example.com" ? Whole(kRecordList) : c.second;
        };
        const WhoIsResult r = RunWhoIsLookup(QStringLiteral("example.com"), ask);
        EXPECT_TRUE(r.answered) << c.name;
        EXPECT_EQ(asked, (QList<QByteArray>{"example.com", "example-dom"})) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
        // answer holds the record when it came whole, and otherwise the list from the first query.
        EXPECT_EQ(r.answer, c.failure.isEmpty() ? c.text : list) << c.name;
    }
}

TEST(WhoIsReply, AnAnswerCutShortOrEmptySaysSo)
{
    // Full means the cap was reached, so the text is shown with no note. Stopped shows the bytes
    // that came, with no failure. A lone NUL counts as empty because the answer is cut at the
    // first NUL. Deadline and Failed add a blank line and a note after any bytes that came.
    const struct {
        const char* name;
        WhoIsReceived first;
        QString text;
        QString failure;
    } cases[] = {
        {"whole", Whole("Domain Name: A\n"), QStringLiteral("Domain Name: A\r\n"), {}},
        {"cut at the cap", {WhoIsReceived::End::Full, "Domain Name: A\n", {}}, QStringLiteral("Domain Name: A\r\n"), {}},
        {"deadline", {WhoIsReceived::End::Deadline, "Domain Na", {}},
         QStringLiteral("Domain Na\r\n\r\nThe WhoIs server did not finish its answer in time."),
         QStringLiteral("The WhoIs server did not finish its answer in time.")},
        {"deadline before a byte", {WhoIsReceived::End::Deadline, {}, {}},
         QStringLiteral("The WhoIs server did not finish its answer in time."),
         QStringLiteral("The WhoIs server did not finish its answer in time.")},
        {"empty", Whole(""), QStringLiteral("The WhoIs server closed the connection without an answer."),
         QStringLiteral("The WhoIs server closed the connection without an answer.")},
        {"only a NUL", Whole(QByteArray("\0", 1)),
         QStringLiteral("The WhoIs server closed the connection without an answer."),
         QStringLiteral("The WhoIs server closed the connection without an answer.")},
        {"reset", {WhoIsReceived::End::Failed, "Dom", QStringLiteral("recv: Connection reset by peer")},
         QStringLiteral("Dom\r\n\r\nThe connection to the WhoIs server failed: recv: Connection reset by peer"),
         QStringLiteral("The connection to the WhoIs server failed: recv: Connection reset by peer")},
        {"stopped by the dialog", {WhoIsReceived::End::Stopped, "Dom", {}}, QStringLiteral("Dom"), {}},
    };
    for (const auto& c : cases) {
        const WhoIsResult r = RunWhoIsLookup(QStringLiteral("a.example"), [&](const QByteArray&) { return c.first; });
        EXPECT_TRUE(r.answered) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
    }

    // No connection on the first query gives answered false. The box text has no detail, while
    // failure carries "no address".
    const WhoIsResult r = RunWhoIsLookup(QStringLiteral("nowhere.example"), [](const QByteArray&) {
        return WhoIsReceived{WhoIsReceived::End::NoConnection, {}, QStringLiteral("no address")};
    });
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.text, QStringLiteral("Could not run query for \"nowhere.example\""));
    EXPECT_EQ(r.failure, QStringLiteral("Could not run query for \"nowhere.example\": no address"));
}

TEST(ToolServer, TypedOnAPage)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"whois.example.net", true},      {" time.example:3737 ", true}, {"127.0.0.1:4343", true},
        {"[::1]:37", true},               {"2001:db8::5", true},         {"bücher.example", true},
        {"under_score.example", true},    {"", false},                   {"bad host", false},
        {"host:99999", false},            {"host/path", false},          {"user@host", false},
        {"host:", false},                 {"\x1b[2Jhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTypedServer(QString::fromUtf8(c.text), kWhoIsPort).has_value(), c.ok) << c.text;
    // 253 characters are accepted as a host and 254 are refused.
    EXPECT_TRUE(ParseTypedServer(QString(253, u'a'), kWhoIsPort));
    EXPECT_FALSE(ParseTypedServer(QString(254, u'a'), kWhoIsPort));
}

TEST(ToolServer, Setting)
{
    // kWhoIsPort gives 43 when no port is written. The port must be 1 to 65535 and all digits. An
    // IPv6 address with a port needs brackets, and one without a port may stand bare or in
    // brackets.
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
    // Lines end at LF or CR LF and blank lines are dropped. Trailing blanks are trimmed but
    // leading ones stay, as in "  lead.example".
    EXPECT_EQ(ParseServerList("b.example\r\n\r\n  lead.example \t\r\n\nlast.example"),
              (QStringList{"b.example", "  lead.example", "last.example"}));
    // Longer than a host name can be: skipped.
    const QByteArray longest(253, 'n');
    // The 254-byte and 60000-byte lines are skipped. The 253-byte line with trailing blanks is
    // kept once they are trimmed.
    EXPECT_EQ(ParseServerList("a.example\n" + QByteArray(254, 'x') + "\n" + longest + "  \n" +
                              QByteArray(60000, 'y') + "\nz.example"),
              (QStringList{"a.example", QString::fromLatin1(longest), "z.example"}));
    EXPECT_EQ(ParseServerList(""), QStringList());
    EXPECT_EQ(ParseServerList("\n \r\n\t\n"), QStringList());
    // Not UTF-8: replacement characters, never a failure.
    EXPECT_EQ(ParseServerList("caf\xE9.example\n").size(), 1);
}

TEST(ServerList, FileIsReadOnlyWhenRegularAndBounded)
{
    // Every file lives in the temporary folder, so nothing outside it is read or written, except
    // /dev/zero.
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
    // Lines of 99 characters: 655 of them with their line feeds, and a last
    // one of 36.
    QByteArray big(kMaxServerListBytes, 'a');
    // i starts at 99 and steps by 100, so bytes 99, 199, … become line feeds and each line holds
    // 99 a's. The last run has no line feed and still counts, which gives 656 names.
    for (qsizetype i = 99; i < big.size(); i += 100)
        big[i] = '\n';
    f.write(big);
    f.close();
    list = ReadServerList(path);
    EXPECT_EQ(list.names.size(), 656);
    // One more byte puts the file past the bound. The whole read is then refused rather than cut,
    // so no names come back.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n");
    f.close();
    list = ReadServerList(path);
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_TRUE(list.error.contains(QStringLiteral("more than"))) << list.error.toStdString();

    // A FIFO or a folder in its place: an error at once, never a wait.
    const QString fifo = dir.filePath(QStringLiteral("tslist.txt"));
    // Reading a FIFO would wait for a writer, so it must be refused by its type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    list = ReadServerList(fifo);
    EXPECT_TRUE(list.names.isEmpty());
    EXPECT_TRUE(list.error.contains(QStringLiteral("not a regular file"))) << list.error.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A folder only has to give some error; its wording is not checked.
    EXPECT_FALSE(ReadServerList(dir.filePath(QStringLiteral("folder"))).error.isEmpty());
    // /dev/zero would never end.
    EXPECT_TRUE(ReadServerList(QStringLiteral("/dev/zero")).error.contains(QStringLiteral("not a regular file")));
}

}  // namespace
