/*
 * Tests SendHttpRequest against local servers that record the bytes each client sent:
 * LoopbackServer gives fixed replies, and ScriptServer trickles or stalls. Each test builds a
 * CInternetSession and sends a request. It may take the response as a CHttpFile and the
 * CHttpConnection, then checks wire bytes, status, body and Read's results: a byte count, 0 at the
 * end of the body, -1 on failure. Closing the session through its handle from another thread is
 * how a blocked send or read is ended. Idle and overall time limits end stalled transfers, and
 * kHang only bounds the waits against a hang.
 */
#include "content/SendHttpRequest.h"

#include "ClosedPort.h"
#include "LoopbackServer.h"
#include "ScriptServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using vantrel::CHttpConnection;
using vantrel::CHttpFile;
using vantrel::CInternetSession;
using vantrel::ProxyAccess;
using vantrel::SendHttpRequest;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A 200 reply with the given body; most tests use "fine" and expect it back from a 4-byte read.
LoopbackServer::Reply Ok(const std::string& body = "fine")
{
    return {HttpReply("200 OK", body)};
}

// The bytes on the wire, for each shape of request the program sends.
TEST(SendHttpRequest, RequestBytes)
{
    LoopbackServer server([](const std::string&) { return Ok(); });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    // The helper puts these headers, in this order, on every request. The session's agent string
    // becomes User-Agent, and the form Content-Type is sent even with GET.
    const std::string common = host +
                               "User-Agent: BannerAdThread\r\n"
                               "Accept: */*\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        const char* what;
        std::string path;
        std::optional<QByteArray> form;
        std::string wire;
    };
    // No form means GET. Any form, even an empty one, means POST with a Content-Length: 27 is the
    // length of "customer_id=0&oem=1&start=3". A query goes out unchanged, and an empty path
    // becomes "/".
    const Case cases[] = {
        {"GET", "/ver/version.txt", std::nullopt,
         "GET /ver/version.txt HTTP/1.0\r\n" + common + "\r\n"},
        {"POST", "/init.asp", QByteArray("customer_id=0&oem=1&start=3"),
         "POST /init.asp HTTP/1.0\r\n" + common +
             "Content-Length: 27\r\n\r\ncustomer_id=0&oem=1&start=3"},
        {"empty POST", "/banner.asp", QByteArray(""),
         "POST /banner.asp HTTP/1.0\r\n" + common + "Content-Length: 0\r\n\r\n"},
        {"GET with a query, sent unchanged", "/msgview.asp?id=12&oem=1&x=%41b", std::nullopt,
         "GET /msgview.asp?id=12&oem=1&x=%41b HTTP/1.0\r\n" + common + "\r\n"},
        {"no path", "", std::nullopt, "GET / HTTP/1.0\r\n" + common + "\r\n"},
    };
    for (const Case& c : cases) {
        CInternetSession session("BannerAdThread", ProxyAccess::Direct);
        std::unique_ptr<CHttpFile> file;
        ASSERT_TRUE(SendHttpRequest(Q(server.Url(c.path)), c.form, session, &file)) << c.what;
        // Zeroed so that the 4 bytes read form a terminated string for EXPECT_STREQ.
        char body[16] = {};
        EXPECT_EQ(file->Read(body, sizeof body), 4) << c.what;
        EXPECT_STREQ(body, "fine");
    }
    // The recorded requests are compared only once the server has handled every case, in the order
    // they were sent.
    ASSERT_TRUE(server.WaitHandled(std::size(cases)));
    const auto connections = server.Connections();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(connections[i].request, cases[i].wire) << cases[i].what;
}

TEST(SendHttpRequest, OnlyHttpUrlsOpenAnything)
{
    LoopbackServer server([](const std::string&) { return Ok(); });
    const std::string port = std::to_string(server.Port());
    CInternetSession session("Vantrel");
    // Other schemes, no scheme, a scheme without a host, an empty string and a scheme with a space
    // must all be refused before any connection is made.
    for (const std::string& url :
         {"https://127.0.0.1:" + port + "/", "ftp://127.0.0.1:" + port + "/file",
          "127.0.0.1:" + port + "/no-scheme", std::string("http://"), std::string(""),
          std::string("file:///etc/hostname"), "HTTP ://127.0.0.1:" + port + "/"}) {
        std::unique_ptr<CHttpFile> file;
        std::unique_ptr<CHttpConnection> connection;
        EXPECT_FALSE(SendHttpRequest(Q(url), std::nullopt, session, &file, &connection)) << url;
        // On refusal both out arguments stay empty.
        EXPECT_FALSE(file) << url;
        EXPECT_FALSE(connection) << url;
    }
    // The server takes connections one by one: once a good request is
    // handled, any connection a refused URL made would have come before it.
    EXPECT_TRUE(SendHttpRequest(Q(server.Url("/good")), std::nullopt, session));
    ASSERT_TRUE(server.WaitHandled(1));
    ASSERT_EQ(server.Connections().size(), 1u) << "the server saw a refused URL's connection";
    EXPECT_EQ(server.Connections()[0].request.rfind("GET /good ", 0), 0u);
}

TEST(SendHttpRequest, ErrorStatusIsNotAFailure)
{
    LoopbackServer server([](const std::string&) {
        return LoopbackServer::Reply{HttpReply("404 Not Found", "no such page")};
    });
    CInternetSession session("Vantrel VerFile", ProxyAccess::Direct);
    std::unique_ptr<CHttpFile> file;
    std::unique_ptr<CHttpConnection> connection;
    // An error status is a received answer, so the call returns true; false is left for requests
    // that got no usable reply.
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/missing")), std::nullopt, session, &file,
                                &connection));
    EXPECT_EQ(file->StatusCode(), 404);
    // 12 is the length of "no such page", taken from the reply's Content-Length.
    EXPECT_EQ(file->ContentLength(), 12);
    EXPECT_EQ(connection->Host(), "127.0.0.1");
    EXPECT_EQ(connection->Port(), server.Port());
    char body[64];
    EXPECT_EQ(file->Read(body, sizeof body), 12);
    EXPECT_EQ(std::string(body, 12), "no such page");
    // Read returns 0 once the whole body has been read, unlike -1 for a failure.
    EXPECT_EQ(file->Read(body, sizeof body), 0) << "end of the body";
}

TEST(SendHttpRequest, WithoutOutArgumentsNothingStaysOpen)
{
    // A body far larger than the socket buffers: only a client that closes
    // lets the server see the end of the connection.
    LoopbackServer server([](const std::string&) {
        // 8 << 20 is 8 MiB of 'x'.
        return LoopbackServer::Reply{HttpReply("200 OK", std::string(8 << 20, 'x')), true};
    });
    CInternetSession session("Vantrel");
    EXPECT_TRUE(SendHttpRequest(Q(server.Url("/keepalive")), std::nullopt, session));
    ASSERT_TRUE(server.WaitHandled(1));
    // No out argument was given, so the helper drops the response itself, and the server records
    // that the socket was closed.
    EXPECT_TRUE(server.Connections()[0].peerClosed);
}

TEST(SendHttpRequest, ResponseAndConnectionCloseInEitherOrder)
{
    LoopbackServer server([](const std::string&) { return Ok("0123456789"); });
    CInternetSession session("Vantrel");
    std::unique_ptr<CHttpFile> file;
    std::unique_ptr<CHttpConnection> connection;
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/")), std::nullopt, session, &file, &connection));
    // The connection goes first, yet the file still reads all 10 bytes, so the file does not need
    // the connection object to stay alive.
    connection.reset();
    char body[10];
    EXPECT_EQ(file->Read(body, 10), 10);
    file->Close();
    EXPECT_EQ(file->Read(body, 10), -1) << "a closed response reads nothing";
}

// The body line by line and in blocks, across the helper's pause buffer.
TEST(SendHttpRequest, ReadsLargeBodiesInBlocksAndLines)
{
    std::string body;
    for (int i = 0; body.size() < (3u << 20); ++i)
        body += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    body += "last line without newline";
    LoopbackServer server([&](const std::string&) { return Ok(body); });
    CInternetSession session("Vantrel");

    std::unique_ptr<CHttpFile> file;
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/big")), std::nullopt, session, &file));
    EXPECT_EQ(file->ContentLength(), std::int64_t(body.size()));
    std::string got;
    char block[1024];
    std::int64_t n;
    // Full 1024-byte blocks are appended here. The first shorter read holds the tail and is
    // appended once after the loop, after checking that it is not negative.
    while ((n = file->Read(block, sizeof block)) == std::int64_t(sizeof block))
        got.append(block, sizeof block);
    ASSERT_GE(n, 0);
    got.append(block, std::size_t(n));
    EXPECT_TRUE(got == body) << got.size() << " of " << body.size() << " bytes";

    // Assigning to file again replaces the first response with a fresh request for the same body.
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/big")), std::nullopt, session, &file));
    QByteArray line;
    int lines = 0;
    QByteArray last;
    while (file->ReadString(line)) {
        if (lines < 4) {
            EXPECT_EQ(line, "line " + QByteArray::number(lines));
        }
        ++lines;
        last = line;
    }
    EXPECT_FALSE(file->Failed());
    EXPECT_EQ(last, "last line without newline");
    // One line for each "\n", plus the last line, which has no ending.
    EXPECT_EQ(lines, std::count(body.begin(), body.end(), '\n') + 1);
}

// A line longer than the limit comes in pieces; nothing is dropped.
TEST(SendHttpRequest, OversizedLinesComeInPieces)
{
    const std::int64_t limit = CHttpFile::kMaxLineBytes;
    // Twice the limit plus 5 'a', then "\nb". ReadString yields two pieces of exactly the limit,
    // then the 5 left over (the "\n" is dropped), then "b".
    const std::string body = std::string(std::size_t(limit * 2 + 5), 'a') + "\nb";
    LoopbackServer server([&](const std::string&) { return Ok(body); });
    CInternetSession session("BannerAdThread", ProxyAccess::Direct);
    std::unique_ptr<CHttpFile> file;
    // QByteArray() is a form that is present but empty, so this is a POST.
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/init.asp")), QByteArray(), session, &file));
    std::vector<qsizetype> sizes;
    QByteArray line;
    while (file->ReadString(line))
        sizes.push_back(line.size());
    EXPECT_FALSE(file->Failed());
    EXPECT_EQ(sizes, (std::vector<qsizetype>{limit, limit, 5, 1}));
}

TEST(SendHttpRequest, RedirectsFollowedHttpOnlyAtMostFive)
{
    // /r<n> redirects to /r<n-1>; /r0 is the page.
    LoopbackServer server([](const std::string& request) {
        const std::size_t at = request.find("/r");
        // n is the number after the first "/r" in the request. "/tls/r1" still yields 1, because
        // "/tls" holds no "/r".
        const int n = std::atoi(request.c_str() + at + 2);
        // Any path with "/tls" redirects to an https URL, which the helper must not follow.
        if (request.find("/tls") != std::string::npos)
            return LoopbackServer::Reply{HttpReply("302 Found", "", "Location: https://127.0.0.1/\r\n")};
        if (n == 0)
            return Ok("arrived");
        return LoopbackServer::Reply{HttpReply("302 Found", "moved",
                                               "Location: /r" + std::to_string(n - 1) + "\r\n")};
    });
    struct Case {
        const char* path;
        bool sent;
    };
    // /r5 needs five redirects and still arrives. /r6 needs six and fails, as does the redirect to
    // https.
    for (const Case& c : {Case{"/r1", true}, Case{"/r5", true}, Case{"/r6", false},
                          Case{"/tls/r1", false}}) {
        CInternetSession session("Vantrel");
        std::unique_ptr<CHttpFile> file;
        ASSERT_EQ(SendHttpRequest(Q(server.Url(c.path)), std::nullopt, session, &file), c.sent)
            << c.path;
        if (!c.sent)
            continue;
        EXPECT_EQ(file->StatusCode(), 200);
        char body[16];
        EXPECT_EQ(file->Read(body, sizeof body), 7) << "the redirect's own body is not read";
        EXPECT_EQ(std::string(body, 7), "arrived");
    }
}

// Replies that break off or do not parse fail cleanly.
TEST(SendHttpRequest, MalformedAndTruncatedReplies)
{
    struct Case {
        const char* what;
        std::string reply;
        bool sent;          // SendHttpRequest's result
        std::int64_t read;  // the first Read(…, 4096) when sent
    };
    // A reply with no status line, one cut off inside the headers, an empty one, or one with a 300
    // KiB header line fails in SendHttpRequest itself. A short body shows only when it is read, as
    // -1. Without a Content-Length the body runs until the connection closes, and 11 is the length
    // of "until close".
    const Case cases[] = {
        {"not HTTP", "HELLO THERE\r\n\r\n", false, 0},
        {"headers cut off", "HTTP/1.0 200 OK\r\nContent-Le", false, 0},
        {"nothing at all", "", false, 0},
        {"oversized header", "HTTP/1.0 200 OK\r\nX-Big: " + std::string(300 * 1024, 'a') +
                                 "\r\n\r\nbody",
         false, 0},
        {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..", true, -1},
        {"no Content-Length: body ends with the connection",
         "HTTP/1.0 200 OK\r\n\r\nuntil close", true, 11},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, since each server sends one fixed reply.
        LoopbackServer server([&](const std::string&) { return LoopbackServer::Reply{c.reply}; });
        CInternetSession session("Vantrel");
        std::unique_ptr<CHttpFile> file;
        ASSERT_EQ(SendHttpRequest(Q(server.Url("/")), std::nullopt, session, &file), c.sent)
            << c.what;
        if (!c.sent)
            continue;
        char body[4096];
        EXPECT_EQ(file->Read(body, sizeof body), c.read) << c.what;
        if (c.read < 0) {
            EXPECT_TRUE(file->Failed());
        } else {
            EXPECT_EQ(file->ContentLength(), -1);
        }
    }
}

// Headers and a little of the body, then silence until the client goes.
LoopbackServer::Reply Stalled()
{
    // Content-Length promises 100000 bytes but only the 11 of "first bytes" come, so a reader can
    // only wait for data that will not arrive.
    return {"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes", true};
}

// Bounds against a hang, far above what each step needs (milliseconds), and
// below the 30 s without data after which a transfer fails by itself.
constexpr auto kHang = 10s;

TEST(SendHttpRequest, ClosingTheSessionUnblocksARead)
{
    LoopbackServer server([](const std::string&) { return Stalled(); });
    CInternetSession session("Linvara");
    std::unique_ptr<CHttpFile> file;
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/test.bin")), std::nullopt, session, &file));
    ASSERT_EQ(server.Connections().size(), 1u) << "the server saw the request";

    // The speed-test dialog closes the session through a handle while the
    // worker that owns the session is blocked in a read.
    char block[1024];
    // The read runs on another thread so that this one can close the session while the read waits.
    auto read = std::async(std::launch::async, [&] { return file->Read(block, sizeof block); });
    // 11 bytes of the 1,024 asked for came; the read waits for more.
    ASSERT_EQ(read.wait_for(300ms), std::future_status::timeout) << "the read did not block";
    // Only the handle is used, as another thread would hold it; the session object itself stays
    // alive.
    session.GetHandle().Close();
    ASSERT_EQ(read.wait_for(kHang), std::future_status::ready) << "the read stayed blocked";
    EXPECT_EQ(read.get(), -1);
    EXPECT_EQ(file->Read(block, 1), -1) << "reads to come fail too";

    // Releasing the file closes its socket, which lets the server see the client go and record
    // peerClosed.
    file.reset();
    ASSERT_TRUE(server.WaitHandled(1));
    EXPECT_TRUE(server.Connections()[0].peerClosed) << "once the response is gone";
}

TEST(SendHttpRequest, ClosingTheSessionStopsAWaitForHeaders)
{
    LoopbackServer server([](const std::string&) {
        return LoopbackServer::Reply{"", true};  // never answers
    });
    CInternetSession session("Vantrel");
    auto sent = std::async(std::launch::async,
                           [&] { return SendHttpRequest(Q(server.Url("/")), std::nullopt, session); });
    // Closed only once the server has the whole request and the client
    // waits for an answer.
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    // Polls every 10 ms, for at most kHang, until the server has recorded the request.
    while (server.Connections().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.Connections().size(), 1u) << "the request never reached the server";
    // The call is still pending after the server has the request, so the close below lands during
    // the wait for headers.
    ASSERT_EQ(sent.wait_for(0ms), std::future_status::timeout) << "returned before the close";
    session.GetHandle().Close();
    ASSERT_EQ(sent.wait_for(kHang), std::future_status::ready) << "still waiting after the close";
    EXPECT_FALSE(sent.get());

    // A closed session sends nothing more.
    EXPECT_FALSE(SendHttpRequest(Q(server.Url("/again")), std::nullopt, session));
    ASSERT_TRUE(server.WaitHandled(1));
    // Still one recorded connection, so the closed session never opened a socket for /again.
    EXPECT_EQ(server.Connections().size(), 1u);
}

// The first IPv4 nameserver of /etc/resolv.conf, empty when there is none.
std::string FirstIpv4Nameserver()
{
    // Takes the first line whose first word is "nameserver" and whose second parses as an IPv4
    // address; IPv6 lines and other lines are skipped.
    std::ifstream conf("/etc/resolv.conf");
    std::string line;
    while (std::getline(conf, line)) {
        std::istringstream words(line);
        std::string key, address;
        in_addr parsed{};
        if (words >> key >> address && key == "nameserver" &&
            ::inet_pton(AF_INET, address.c_str(), &parsed) == 1)
            return address;
    }
    return {};
}

// A name lookup that never gets an answer: in a network namespace of its own
// the system's nameserver address is given to a silent UDP socket on the
// loopback link, so the query stays inside the namespace and glibc waits out
// its retries (5 s each). Closing the session must end the request then,
// not after the lookup gives up.
TEST(SendHttpRequest, ClosingTheSessionStopsANameLookup)
{
    const std::string nameserver = FirstIpv4Nameserver();
    if (nameserver.empty())
        GTEST_SKIP() << "no IPv4 nameserver in /etc/resolv.conf";
    bool made = false, queryArrived = false, stillWaiting = false;
    std::chrono::steady_clock::duration took{};
    bool sent = true;
    std::thread inNamespace([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;  // the namespace belongs to this thread and the threads it starts
        made = true;
        // Only loopback exists in the new namespace. Giving the nameserver's address to lo makes
        // queries to it land on the silent socket bound below on port 53.
        const std::string setup = "ip link set lo up && ip addr add " + nameserver + "/32 dev lo";
        ASSERT_EQ(std::system(setup.c_str()), 0) << setup;
        const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        ::inet_pton(AF_INET, nameserver.c_str(), &at.sin_addr);
        ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

        CInternetSession session("Linvara", ProxyAccess::Direct);
        auto request = std::async(std::launch::async, [&] {
            // This name never resolves, so the request stays in the name lookup until the close.
            return SendHttpRequest("http://speedtest.lookup-never-answers.example/test.bin",
                                   std::nullopt, session);
        });
        // Closed once the query has reached the silent nameserver.
        pollfd query{silent, POLLIN, 0};
        // poll returns 1 once a query datagram waits on the socket. Nothing reads or answers it,
        // and 10000 ms bounds the wait.
        queryArrived = ::poll(&query, 1, 10000) == 1;
        stillWaiting = request.wait_for(0ms) == std::future_status::timeout;
        const auto closedAt = std::chrono::steady_clock::now();
        session.GetHandle().Close();
        ASSERT_EQ(request.wait_for(kHang), std::future_status::ready);
        took = std::chrono::steady_clock::now() - closedAt;
        sent = request.get();
        ::close(silent);
    });
    inNamespace.join();
    // made stays false when unshare fails, and the test is then skipped rather than failed.
    if (!made)
        GTEST_SKIP() << "cannot make a network namespace here (needs CAP_SYS_ADMIN)";
    ASSERT_TRUE(queryArrived) << "no name query reached the nameserver";
    EXPECT_TRUE(stillWaiting) << "the request ended before the close";
    EXPECT_FALSE(sent);
    // glibc gives up on a silent nameserver only after 5 s per try.
    EXPECT_LT(took, 4s) << "the request waited for the name lookup to give up";
}

TEST(SendHttpRequest, HandleOutlivesTheSession)
{
    // A default handle tests false, and Close on it does nothing.
    CInternetSession::Handle handle;
    EXPECT_FALSE(handle);
    handle.Close();  // harmless when empty
    {
        CInternetSession session("Linvara");
        // The copied handle reports the session's state even after the session is destroyed.
        handle = session.GetHandle();
        EXPECT_FALSE(handle.IsClosed());
    }
    EXPECT_TRUE(handle.IsClosed()) << "destroying the session closes it";
    handle.Close();
}

TEST(SendHttpRequest, NoDataWithinTheIdleTimeFails)
{
    // The server holds both for a minute: only the idle time can end them
    // within the bounds below, which just guard against a hang.
    LoopbackServer server([](const std::string& request) {
        // /silent never answers; any other path gets Stalled's partial body. holdMs keeps both
        // connections open for 60 s.
        LoopbackServer::Reply reply = request.find("/silent") != std::string::npos
                                          ? LoopbackServer::Reply{"", true}
                                          : Stalled();
        reply.holdMs = 60000;
        return reply;
    });
    CInternetSession session("Vantrel");
    // 300 ms is the idle limit the measured times are checked against.
    session.SetTimeouts(10s, 300ms);

    std::unique_ptr<CHttpFile> file;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/stall")), std::nullopt, session, &file));
    char block[1024];
    EXPECT_EQ(file->Read(block, sizeof block), -1);
    auto took = std::chrono::steady_clock::now() - start;
    // At least the 300 ms idle limit, and far below the 60 s hold and the 30 s default, so only
    // the idle limit can have ended the read.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s);
    file.reset();  // the server takes the next connection once this one is gone

    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendHttpRequest(Q(server.Url("/silent")), std::nullopt, session));
    took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s);
    // Both failed while the server held their requests, not before.
    ASSERT_TRUE(server.WaitHandled(2));
    const auto seen = server.Connections();
    ASSERT_EQ(seen.size(), 2u);
    // The connections were taken in order, so each request reached the server before it failed.
    EXPECT_EQ(seen[0].request.rfind("GET /stall ", 0), 0u);
    EXPECT_EQ(seen[1].request.rfind("GET /silent ", 0), 0u);
}

// A server that keeps sending something never trips the idle time-out; the
// overall deadline ends each request however the bytes trickle: interim
// answers, header lines, or the body.
TEST(SendHttpRequest, OverallDeadlineEndsTricklingServers)
{
    ScriptServer server([](const std::string& request, ScriptServer::Conn& conn) {
        const std::string target = RequestTarget(request);
        if (target == "/fast") {
            conn.Send(ScriptServer::Reply("200 OK", "fine"));
            return;
        }
        // /headers sends a status line first, and /body sends full headers with a 100000-byte
        // length. /processing sends nothing before its 102 answers.
        if (target == "/headers" && !conn.Send("HTTP/1.0 200 OK\r\n"))
            return;
        if (target == "/body" && !conn.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n"))
            return;
        // 20 s at most, far beyond the deadline.
        for (int i = 0; i < 100 && conn.Pause(200); ++i) {
            // Every 200 ms comes an interim 102 answer, one more header line, or one body byte.
            // Each arrives well within the 1 s idle limit.
            const std::string piece = target == "/processing" ? "HTTP/1.1 102 Processing\r\n\r\n"
                                      : target == "/headers"  ? "X-Slow: " + std::to_string(i) + "\r\n"
                                                              : std::string("b");
            if (!conn.Send(piece))
                return;
        }
    });
    CInternetSession session("BannerAdThread", ProxyAccess::Direct);
    session.SetTimeouts(10s, 1s);
    // The 1 s idle limit exceeds the 200 ms gaps, so only this 1.5 s deadline can end the
    // trickles.
    session.SetRequestDeadline(1500ms);

    for (const char* path : {"/processing", "/headers"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        // The form makes these POSTs. Both must fail while headers are still coming, at the
        // deadline and not long after it.
        EXPECT_FALSE(SendHttpRequest(Q(server.Url(path)), QByteArray("banner=1"), session));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 5s) << "the trickle held the request past its deadline";
    }

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CHttpFile> file;
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/body")), std::nullopt, session, &file));
    std::vector<char> block(100000);
    // The clock started before the send, so the deadline covers the whole request, reading
    // included. The read gets -1 once it passes, with far fewer than 100000 bytes delivered.
    EXPECT_EQ(file->Read(block.data(), std::int64_t(block.size())), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 5s) << "the trickling body held the read past the deadline";
    file.reset();

    // Each request has its own deadline: a prompt answer after all this is
    // still read.
    ASSERT_TRUE(SendHttpRequest(Q(server.Url("/fast")), std::nullopt, session, &file));
    char body[16] = {};
    // 4 is the length of "fine".
    EXPECT_EQ(file->Read(body, sizeof body), 4);
}

TEST(SendHttpRequest, ConnectionRefusedFails)
{
    // ClosedPort gives a port with nothing listening, so the connect is refused.
    const vantrel::test::ClosedPort closed;
    const int port = closed.Port();
    ASSERT_GT(port, 0);
    CInternetSession session("Vantrel");
    std::unique_ptr<CHttpFile> file;
    EXPECT_FALSE(SendHttpRequest(QString("http://127.0.0.1:%1/").arg(port), std::nullopt,
                                 session, &file));
    // A failed send leaves the out argument empty.
    EXPECT_FALSE(file);
}

// Environment variables for the length of a scope.
class ScopedEnv {
public:
    // Saves the old value, if there is one, and overwrites it. An empty value sets the variable to
    // "" rather than removing it.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // Puts back the saved value, or removes the variable if it was unset before. m_name keeps
        // the pointer, so the name must outlive the object, as string literals do.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(SendHttpRequest, ProxyChoices)
{
    LoopbackServer origin([](const std::string&) { return Ok("origin"); });
    LoopbackServer proxy([](const std::string&) { return Ok("proxy"); });
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    // HTTP_PROXY, no_proxy and NO_PROXY are emptied for the whole test so that the machine's
    // settings cannot route any case. http_proxy and no_proxy are then set for each case.
    const ScopedEnv noUpper("HTTP_PROXY", "");
    const ScopedEnv noNoProxy("no_proxy", "");
    const ScopedEnv noNoProxyUpper("NO_PROXY", "");

    struct Case {
        const char* what;
        ProxyAccess access;
        const char* envProxy;  // http_proxy, nullptr: unset
        const char* noProxy;
        const char* answeredBy;
    };
    // Direct ignores http_proxy. Preconfigured follows it unless no_proxy lists the origin's host.
    // Named uses the address given to the session.
    const Case cases[] = {
        {"direct ignores http_proxy", ProxyAccess::Direct, "proxy", "", "origin"},
        {"preconfigured follows http_proxy", ProxyAccess::Preconfigured, "proxy", "", "proxy"},
        {"preconfigured without a proxy", ProxyAccess::Preconfigured, nullptr, "", "origin"},
        {"preconfigured honours no_proxy", ProxyAccess::Preconfigured, "proxy", "127.0.0.1",
         "origin"},
        {"named proxy", ProxyAccess::Named, nullptr, "", "proxy"},
    };
    for (const Case& c : cases) {
        // Without a proxy, http_proxy is set to "", which the preconfigured case treats as no
        // proxy.
        const ScopedEnv envProxy("http_proxy", c.envProxy ? proxyAddress : "");
        const ScopedEnv noProxy("no_proxy", c.noProxy);
        CInternetSession session("Linvara", c.access,
                                 c.access == ProxyAccess::Named ? Q(proxyAddress) : QString());
        std::unique_ptr<CHttpFile> file;
        ASSERT_TRUE(SendHttpRequest(Q(origin.Url("/test.bin")), std::nullopt, session, &file))
            << c.what;
        char body[16];
        const std::int64_t n = file->Read(body, sizeof body);
        // A failed read returns -1, and clamping it to 0 keeps the length passed to the string
        // constructor from going negative.
        EXPECT_EQ(std::string(body, std::size_t(std::max<std::int64_t>(n, 0))), c.answeredBy)
            << c.what;
    }
    // Two cases go through the proxy: preconfigured following http_proxy, and named.
    ASSERT_TRUE(proxy.WaitHandled(2));
    // Through a proxy the request line carries the absolute URL.
    EXPECT_EQ(proxy.Connections()[0].request.rfind("GET " + origin.Url("/test.bin") + " HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
