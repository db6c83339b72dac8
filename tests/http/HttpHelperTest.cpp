// The request to the HTTP helper program and its answer, as bytes; and what
// running requests in a helper process must keep: the caller never maps
// libcurl, and no helper outlives its request.
#include "content/HttpHelperProtocol.h"
#include "content/SendHttpRequest.h"

#include "content/HttpHelperClient.h"

#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "ScriptServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <sys/types.h>

using namespace vantrel::detail::helper;
using vantrel::CHttpFile;
using vantrel::CInternetSession;
using vantrel::ProxyAccess;
using vantrel::SendHttpRequest;

namespace {

// A request with every field set, including a body and a named proxy; the tests change single
// fields from here.
Request Sample()
{
    Request r;
    r.url = "http://127.0.0.1:8080/vantrel_image.asp";
    r.body = QByteArray("c=1&o=1&b=2");
    r.agent = "BannerAdThread";
    r.access = ProxyAccess::Named;
    r.proxyName = "proxy.example:3128";
    r.connectMs = 60000;
    r.idleMs = 30000;
    r.deadlineMs = 0;
    return r;
}

// Four bytes, least significant first: 5 becomes 05 00 00 00.
QByteArray Le32(std::uint32_t n)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xFF));
    return out;
}

// A field framed as the protocol frames it: "ab" becomes 02 00 00 00 'a' 'b'.
QByteArray Field(const QByteArray& bytes)
{
    return Le32(std::uint32_t(bytes.size())) + bytes;
}

}  // namespace

TEST(HttpHelperProtocol, RequestRoundTripAndExactBytes)
{
    Request get = Sample();
    get.body.reset();
    get.access = ProxyAccess::Direct;
    get.proxyName.clear();
    get.deadlineMs = 2500;
    get.logFailures = false;
    // Ten fields in order: magic, URL, body, agent, proxy access, proxy name, connect, idle and
    // deadline times, and the logging choice. An absent body is the length 0xFFFFFFFF with no
    // bytes after it. Numbers travel as decimal text, so Direct shows as "1" and logFailures false
    // as "0".
    const QByteArray expected = Field("vantrel-http 1") + Field(get.url) + Le32(0xFFFFFFFFu) +
                                Field("BannerAdThread") + Field("1") + Field("") +
                                Field("60000") + Field("30000") + Field("2500") + Field("0");
    EXPECT_EQ(EncodeRequest(get), expected);

    Request empty = Sample();
    // Unlike the reset above, decoding must keep this body present but empty.
    empty.body = QByteArray();  // a POST with an empty body, not a GET
    for (const Request& r : {Sample(), get, empty}) {
        QString error;
        const auto decoded = DecodeRequest(EncodeRequest(r), &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        EXPECT_EQ(decoded->url, r.url);
        EXPECT_EQ(decoded->body.has_value(), r.body.has_value());
        if (r.body)
            EXPECT_EQ(*decoded->body, *r.body);
        EXPECT_EQ(decoded->agent, r.agent);
        EXPECT_EQ(decoded->access, r.access);
        EXPECT_EQ(decoded->proxyName, r.proxyName);
        EXPECT_EQ(decoded->connectMs, r.connectMs);
        EXPECT_EQ(decoded->idleMs, r.idleMs);
        EXPECT_EQ(decoded->deadlineMs, r.deadlineMs);
        EXPECT_EQ(decoded->logFailures, r.logFailures);
    }
}

TEST(HttpHelperProtocol, BadRequestsAreRefusedWithAReason)
{
    const QByteArray good = EncodeRequest(Sample());
    QByteArray badMagic = good;
    // Skips the 4-byte length; index 13 in the magic is the version digit.
    badMagic[4 + 13] = '2';  // "vantrel-http 2"
    // Each hand-built stream differs from a valid one only in the field its case below names;
    // access 3 is outside the known values.
    QByteArray badAccess = Field("vantrel-http 1") + Field("http://h/") + Field("") + Field("a") +
                           Field("3") + Field("") + Field("1") + Field("1") + Field("0") + Field("1");
    QByteArray badTime = Field("vantrel-http 1") + Field("http://h/") + Field("") + Field("a") +
                         Field("0") + Field("") + Field("1s") + Field("1") + Field("0") + Field("1");
    QByteArray absentUrl = Field("vantrel-http 1") + Le32(0xFFFFFFFFu) + Field("") + Field("a") +
                           Field("0") + Field("") + Field("1") + Field("1") + Field("0") + Field("1");
    QByteArray badLog = Field("vantrel-http 1") + Field("http://h/") + Field("") + Field("a") +
                        Field("0") + Field("") + Field("1") + Field("1") + Field("0") + Field("yes");
    QByteArray lengthPastEnd = Field("vantrel-http 1") + Le32(1000) + "http://h/";
    // Every case must be refused with a non-empty reason. For the cut inside a length: the last
    // two fields hold one character each, so removing 5 bytes drops the last field, and 2 more end
    // the stream one byte into the preceding length. The oversized case is refused on size alone.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"cut inside a length", good.left(good.size() - 2 - 5)},
        {"cut inside a field", good.left(good.size() - 1)},
        {"a field missing", good.left(good.lastIndexOf(Field("1")))},
        {"bytes after the last field", good + Field("x")},
        {"another version", badMagic},
        {"unknown proxy access", badAccess},
        {"a time-out that is no number", badTime},
        {"the URL absent", absentUrl},
        {"a logging choice that is neither 1 nor 0", badLog},
        {"a length past the end", lengthPastEnd},
        {"oversized", QByteArray(kMaxRequestBytes + 1, '\0')},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(DecodeRequest(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // The body alone reaches kMaxRequestBytes, so with the other fields the encoding would exceed
    // the bound; EncodeRequest signals this with an empty result rather than a cut one.
    Request huge = Sample();
    huge.body = QByteArray(kMaxRequestBytes, 'x');
    EXPECT_TRUE(EncodeRequest(huge).isEmpty()) << "a request above the bound is not encoded";
}

TEST(HttpHelperProtocol, RecordsSplitAtAnyChunkSize)
{
    // A payload of exactly kMaxRecordBytes checks that the bound itself is accepted.
    const QByteArray body(kMaxRecordBytes, 'b');
    const QByteArray stream =
        EncodeRecord(RecordType::Headers, EncodeHeaders({200, 65536, 8080, "127.0.0.1"})) +
        EncodeRecord(RecordType::Data, body) + EncodeRecord(RecordType::Data, "tail") +
        EncodeRecord(RecordType::End, {});
    // Chunks of 1 and 7 bytes split length prefixes and payloads at awkward places; the last chunk
    // size feeds the whole stream at once.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(4096), stream.size()}) {
        SCOPED_TRACE(chunk);
        RecordReader reader;
        QList<std::pair<RecordType, QByteArray>> records;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.Append(stream.constData() + at, std::min(chunk, stream.size() - at));
            RecordType type;
            QByteArray payload;
            RecordReader::Next next;
            // Drains every complete record after each append; a partial record must leave Take
            // reporting NeedMore, never Malformed.
            while ((next = reader.Take(type, payload)) == RecordReader::Next::Record)
                records.append({type, payload});
            ASSERT_EQ(next, RecordReader::Next::NeedMore);
        }
        ASSERT_EQ(records.size(), 4);
        const auto headers = DecodeHeaders(records[0].second);
        ASSERT_TRUE(headers);
        EXPECT_EQ(headers->status, 200);
        EXPECT_EQ(headers->contentLength, 65536);
        EXPECT_EQ(headers->port, 8080);
        EXPECT_EQ(headers->host, "127.0.0.1");
        EXPECT_EQ(records[1].second, body);
        EXPECT_EQ(records[2].second, "tail");
        EXPECT_EQ(records[3].first, RecordType::End);
        // Nothing may stay buffered once the End record is taken.
        EXPECT_TRUE(reader.Empty());
    }
}

TEST(HttpHelperProtocol, MalformedRecordsAndHeaders)
{
    // An unknown type letter, and a data record whose declared length exceeds kMaxRecordBytes:
    // both are refused from the 5-byte header alone, before any payload arrives.
    for (const QByteArray& bytes :
         {QByteArray("X\0\0\0\0", 5), QByteArray("D") + Le32(kMaxRecordBytes + 1)}) {
        RecordReader reader;
        reader.Append(bytes.constData(), bytes.size());
        RecordType type;
        QByteArray payload;
        EXPECT_EQ(reader.Take(type, payload), RecordReader::Next::Malformed) << bytes.toHex().constData();
    }
    // Each string departs from the shape "status length port host" in one way: a missing or empty
    // host, a four-digit status, a length below -1, port 65536, a non-numeric status, exponent
    // notation, or an extra trailing field.
    for (const char* headers : {"", "200 -1 80", "200 -1 80 ", "2000 -1 80 h", "200 -2 80 h",
                                "200 -1 65536 h", "x -1 80 h", "200 1e3 80 h", "200 -1 80 h extra"})
        EXPECT_FALSE(DecodeHeaders(QByteArray(headers))) << headers;
}

namespace {

// The names of the files this process maps.
std::string Mappings()
{
    // Each line names a mapped file, so a substring search finds any libcurl library loaded into
    // this process.
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

// This process's children that have not been reaped (zombies included).
QStringList Children()
{
    QStringList children;
    // Each children file lists only that thread's children, so the lists of all threads are joined
    // to catch children started from any of them.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (file.open(QIODevice::ReadOnly))
            children += QString::fromLatin1(file.readAll()).split(' ', Qt::SkipEmptyParts);
    }
    return children;
}

}  // namespace

TEST(HttpHelperProcess, RequestsNeitherMapLibcurlNorLeaveAHelperBehind)
{
    // An 8 MiB body is held open so that the server can record whether the client side closes
    // mid-transfer.
    LoopbackServer server([](const std::string&) {
        // A body far larger than the sockets hold: the helper is still
        // sending when the response is dropped.
        return LoopbackServer::Reply{"HTTP/1.0 200 OK\r\n\r\n" + std::string(8 << 20, 'x'), true};
    });
    {
        CInternetSession session("Vantrel");
        std::unique_ptr<CHttpFile> file;
        ASSERT_TRUE(SendHttpRequest(QString::fromStdString(server.Url("/big")), std::nullopt,
                                    session, &file));
        char block[1024];
        // One block read shows the transfer is under way in the helper before the checks run.
        ASSERT_EQ(file->Read(block, sizeof block), 1024);
        EXPECT_EQ(Mappings().find("libcurl"), std::string::npos) << "libcurl is mapped here";
        EXPECT_EQ(Children().size(), 1) << "the request runs in one helper process";
    }
    // Leaving the scope destroys the file and the session; by then the helper must have been
    // reaped.
    EXPECT_TRUE(Children().isEmpty()) << "a helper outlived its request: "
                                      << Children().join(' ').toStdString();
    ASSERT_TRUE(server.WaitHandled(1));
    // The helper's end must close the socket while the server is still sending.
    EXPECT_TRUE(server.Connections()[0].peerClosed);
}

namespace {

// A server that answers with a status line, then a header line every
// `everyMs` (never the blank line that ends the block), for 30 s at most.
ScriptServer::Script TrickleHeaders(int everyMs)
{
    // Each line lands well inside a 1 s idle time-out. 30000 / everyMs bounds the script to about
    // 30 s, for example 100 lines at 300 ms, and it stops early when a send or a pause fails.
    return [everyMs](const std::string&, ScriptServer::Conn& conn) {
        if (!conn.Send("HTTP/1.0 200 OK\r\n"))
            return;
        for (int i = 0; i < 30000 / everyMs && conn.Pause(everyMs); ++i) {
            if (!conn.Send("X-Slow: " + std::to_string(i) + "\r\n"))
                return;
        }
    };
}

Request TrickleRequest(const ScriptServer& server, std::int64_t connectMs, std::int64_t idleMs)
{
    Request r;
    r.url = QByteArray::fromStdString(server.Url("/trickle"));
    r.agent = "Vantrel";
    r.access = ProxyAccess::Direct;
    r.connectMs = connectMs;
    r.idleMs = idleMs;
    r.logFailures = false;
    return r;
}

// Whether the process runs (a zombie has ended).
bool Running(pid_t pid)
{
    // A missing stat file means the process has ended and been reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter sits two characters after the last ')'. The search runs from the end
    // because the command name may itself contain ')'. Z marks a zombie.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

}  // namespace

// A helper whose parent was killed (SIGKILL: no destructor ends it) ends too,
// though the server keeps its request alive with a header line every 300 ms,
// far inside the idle time-out; and one whose parent was gone before it
// started does not start its request.
TEST(HttpHelperProcess, AHelperEndsWithItsParent)
{
    ScriptServer server(TrickleHeaders(300));
    QTemporaryDir dir;
    const QString requestFile = dir.filePath("request");
    {
        QFile f(requestFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeRequest(TrickleRequest(server, 60000, 30000)));
    }
    const QString helper = vantrel::detail::HttpHelperPath();
    // The shell is the helper's parent; it prints the helper's pid and waits.
    QProcess parent;
    // $0 is the helper and $1 the request file. The helper runs in the background on that input,
    // $! prints its pid, and wait keeps the shell alive as the helper's parent.
    parent.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" <\"$1\" >/dev/null & echo $!; wait"),
                  helper, requestFile});
    ASSERT_TRUE(parent.waitForReadyRead(5000));
    const pid_t pid = parent.readAllStandardOutput().trimmed().toInt();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(server.WaitRequests(1, 5000)) << "the helper did not send its request";
    // At 300 ms per line this lets about two header lines arrive, so the helper is mid-response
    // when its parent dies.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a few header lines in
    ASSERT_TRUE(Running(pid));

    ::kill(pid_t(parent.processId()), SIGKILL);
    parent.waitForFinished(5000);
    bool ended = false;
    // Polls up to 60 times at 50 ms, about 3 s, for the helper to end; one still running is killed
    // so it does not outlast the test.
    for (int i = 0; i < 60 && !(ended = !Running(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ended) << "the helper outlived its parent by 3 s";
    if (!ended)
        ::kill(pid, SIGKILL);

    // The parent pid it is given is not its parent's: that one is gone.
    QProcess orphan;
    orphan.setStandardInputFile(requestFile);
    // The argument 1 is a parent pid that does not match the real parent, this test process. The
    // helper must exit with 1 without writing output or contacting the server, so the server's
    // request count stays at one.
    orphan.start(helper, {QStringLiteral("1")});
    ASSERT_TRUE(orphan.waitForFinished(5000));
    EXPECT_EQ(orphan.exitCode(), 1);
    EXPECT_TRUE(orphan.readAllStandardOutput().isEmpty());
    EXPECT_EQ(server.Requests().size(), 1u) << "a helper without its parent sent a request";
}

// The idle time-out restarts with every header line; the header block as a
// whole must be in within the connect time-out (the speed test's time to
// answer), and the helper says why it gave up.
TEST(HttpHelperProcess, TrickledHeadersEndAtTheConnectTimeout)
{
    ScriptServer server(TrickleHeaders(300));
    QProcess helper;
    // Started with no argument, unlike the orphan case above.
    helper.start(vantrel::detail::HttpHelperPath(), QStringList{});
    ASSERT_TRUE(helper.waitForStarted(5000));
    helper.write(EncodeRequest(TrickleRequest(server, 2000, 1000)));
    // Closing stdin marks the end of the request input.
    helper.closeWriteChannel();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(helper.waitForFinished(40000));
    const auto took = std::chrono::steady_clock::now() - start;
    // With a 2000 ms connect time-out the helper must not give up much earlier; 100 ms of slack
    // covers timer granularity, and the 1000 ms idle limit is never reached between 300 ms lines.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(5)) << "the trickle held the headers past the connect time-out";

    RecordReader reader;
    const QByteArray out = helper.readAllStandardOutput();
    reader.Append(out.constData(), out.size());
    RecordType type{};
    QByteArray payload;
    // The first record must be a Refused one whose text names the headers as the reason.
    ASSERT_EQ(reader.Take(type, payload), RecordReader::Next::Record);
    EXPECT_EQ(type, RecordType::Refused);
    EXPECT_TRUE(payload.contains("headers")) << payload.constData();
}
