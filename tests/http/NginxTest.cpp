// The helper against a real web server on loopback: a large body read in
// several block sizes must arrive byte for byte.
#include "content/SendHttpRequest.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vantrel::CHttpFile;
using vantrel::CInternetSession;
using vantrel::ProxyAccess;
using vantrel::SendHttpRequest;

namespace {

class Nginx : public testing::Test {
protected:
    // Runs once before the suite's tests. The script gets "start", a fresh temporary directory and
    // one more argument, and must exit with 0 within 60 s. Its standard output carries the port.
    // The file it serves as /big.bin is then read from the directory's www folder and kept as the
    // expected bytes.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QProcess start;
        start.start(kScript, {"start", s_dir->path(), "24"});
        ASSERT_TRUE(start.waitForFinished(60000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        // toInt yields 0 when the output is not a number, and the test's first assertion catches
        // that.
        s_port = start.readAllStandardOutput().trimmed().toInt();
        QFile file(s_dir->path() + "/www/big.bin");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        s_expected = new QByteArray(file.readAll());
    }
    // The server is stopped through the same script before the directory it runs from is deleted.
    static void TearDownTestSuite()
    {
        QProcess::execute(kScript, {"stop", s_dir->path()});
        delete s_dir;
        delete s_expected;
    }
    static QString Url(const QString& path)
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(s_port).arg(path);
    }

    static constexpr const char* kScript = VANTREL_TEST_DATA "/nginx-loopback.sh";
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QByteArray* s_expected = nullptr;
    static inline int s_port = 0;
};

TEST_F(Nginx, LargeBodyArrivesWholeAtEveryBlockSize)
{
    ASSERT_GT(s_port, 0);
    // Each block size gets its own session and request, so no state carries from one pass into the
    // next.
    for (const std::int64_t block : {std::int64_t(1024), std::int64_t(4096), std::int64_t(1000003)}) {
        CInternetSession session("Linvara", ProxyAccess::Direct);
        std::unique_ptr<CHttpFile> file;
        ASSERT_TRUE(SendHttpRequest(Url("/big.bin"), std::nullopt, session, &file)) << block;
        EXPECT_EQ(file->StatusCode(), 200);
        EXPECT_EQ(file->ContentLength(), s_expected->size());
        QByteArray got;
        got.reserve(s_expected->size());
        QByteArray buffer(block, '\0');
        std::int64_t n;
        while ((n = file->Read(buffer.data(), block)) > 0) {
            got.append(buffer.constData(), n);
            // A read shorter than the block is taken as the end of the body, so the loop stops
            // without asking for a final 0.
            if (n < block)
                break;
        }
        // A negative count means the transfer failed; 0 or a short count is a normal end.
        ASSERT_GE(n, 0) << block;
        EXPECT_EQ(got.size(), s_expected->size()) << block;
        EXPECT_TRUE(got == *s_expected) << "block size " << block;
    }
}

TEST_F(Nginx, MissingFileAnd405)
{
    CInternetSession session("Vantrel", ProxyAccess::Direct);
    std::unique_ptr<CHttpFile> file;
    // A 404 is still an answer: SendHttpRequest returns true, and the status is read from the
    // file.
    ASSERT_TRUE(SendHttpRequest(Url("/nothing-here"), std::nullopt, session, &file));
    EXPECT_EQ(file->StatusCode(), 404);
    // nginx refuses POST to a static file: still a sent request.
    ASSERT_TRUE(SendHttpRequest(Url("/big.bin"), QByteArray("a=1"), session, &file));
    EXPECT_EQ(file->StatusCode(), 405);
}

}  // namespace
