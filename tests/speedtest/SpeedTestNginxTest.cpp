// The speed test against a real nginx on loopback: the worker's download loop
// (404 bodies, files of 1,024 bytes or fewer, the proxy's port), the dialog
// from Connecting to its end or its cancelling, the rate the connection panel
// records against nginx's limit_rate, and vantrelctl speedtest.
#include "ClosedPort.h"
#include "ScriptedSpeedServer.h"
#include "core/SettingsStore.h"
#include "skin/CConnStatsWnd.h"
#include "tools/speedtest/CClearpaceDlg.h"
#include "tools/speedtest/CClearpaceHistory.h"
#include "tools/speedtest/COptClearpacePage.h"
#include "tools/speedtest/CTransferThread.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

// nginx paces a limited response by sleeping (bytes sent) / rate after each
// send of at most sendfile_max_chunk, and lets the first send have a whole
// second's worth. With the chunk at one second's worth (1 MiB at 1 MiB/s) the
// sends go out once a second from the first byte, each a little late (nginx
// counts from a clock truncated to the millisecond and must be woken up, so
// the twelfth send comes 5 to 30 ms after the eleventh second here): eleven
// seconds from the first byte hold exactly eleven of them, and the rate is
// the limit. The test runs alone (RUN_SERIAL) and at a raised priority, so
// that its own clock is not the one that runs late.
constexpr int kLimitRate = 1'048'576;  // bytes per second
constexpr const char* kScript = VANTREL_SOURCE_DIR "/tests/http/nginx-loopback.sh";

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Polls `condition` until it holds or `limit` passes, handling events.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

CClearpaceDlg* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CClearpaceDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class SpeedTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Needs root; without it the test keeps its priority.
        ::setpriority(PRIO_PROCESS, 0, -10);
        s_dir = new QTemporaryDir;
        const QString root = s_dir->path();
        QFile conf(root + "/slow.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("location /slow/ { alias %1/www/; limit_rate %2; sendfile_max_chunk %2; }\n")
                       .arg(root)
                       .arg(kLimitRate)
                       .toUtf8());
        conf.close();
        QProcess start;
        start.start(kScript, {"start", root, "24", root + "/slow.conf"});
        ASSERT_TRUE(start.waitForFinished(60000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        s_port = start.readAllStandardOutput().trimmed().toInt();
        for (const int size : {1000, 1024}) {
            QFile small(QStringLiteral("%1/www/small%2.bin").arg(root).arg(size));
            ASSERT_TRUE(small.open(QIODevice::WriteOnly));
            small.write(QByteArray(size, 'v'));
        }
    }
    static void TearDownTestSuite()
    {
        QProcess::execute(kScript, {"stop", s_dir->path()});
        delete s_dir;
    }
    void SetUp() override
    {
        ASSERT_GT(s_port, 0);
        ASSERT_TRUE(m_work.isValid());
        m_old = QDir::currentPath();
        QDir::setCurrent(m_work.path());
        SettingsStore::Instance().Set(settings::CurrTransRate, 0);
    }
    void TearDown() override
    {
        QDir::setCurrent(m_old);
        CConnStatsWnd::SetSpeedTestHooks({}, {});
    }
    static QString Url(const QString& path)
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(s_port).arg(path);
    }
    // Runs the worker until it has counted `atLeast` bytes, then stops it.
    static std::uint64_t Download(const QString& url, std::uint64_t atLeast, bool* started = nullptr)
    {
        CTransferThread worker;
        std::atomic<bool> notified{false};
        worker.SetUrl(url);
        worker.SetStartedCallback([&] { notified = true; });
        EXPECT_TRUE(worker.Start());
        const bool reached = WaitFor([&] { return worker.Bytes() >= atLeast || worker.IsFinished(); }, 20s);
        EXPECT_TRUE(reached);
        worker.SessionHandle().Close();
        EXPECT_TRUE(worker.WaitFinished(5000)) << "a closed session ends the worker";
        if (started)
            *started = notified;
        return worker.Bytes();
    }
    static std::optional<std::vector<CClearpaceObject>> History()
    {
        QFile f(QString::fromLatin1(CClearpaceHistory::kFileName));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return clearpace_archive::Parse(f.readAll());
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline int s_port = 0;
    QTemporaryDir m_work;
    QString m_old;
};

// --- the worker -----------------------------------------------------------------------

TEST_F(SpeedTest, SmallFilesAreReadAgainAndAgain)
{
    for (const int size : {1000, 1024}) {
        const std::uint64_t bytes = Download(Url(QStringLiteral("/small%1.bin").arg(size)), 20u * size);
        EXPECT_GE(bytes, 20u * size) << size;
        EXPECT_EQ(bytes % std::uint64_t(size), 0u) << "whole copies of the " << size << "-byte file";
    }
}

// Whatever ends the download before its owner does is a failure with a
// reason, told through the finished callback; an error page is not counted.
TEST_F(SpeedTest, ErrorAnswersAndFailedRequestsFailTheWorker)
{
    const test::ClosedPort refused;
    test::ScriptedSpeedServer broken(test::ScriptedSpeedServer::Script::BreakAfter64K);
    test::ScriptedSpeedServer goodThen503(test::ScriptedSpeedServer::Script::GoodOnceThen503);
    const struct {
        QString url;
        const char* reason;
        bool started;
    } cases[] = {
        {Url("/no-such-file"), "HTTP status 404", false},
        {refused.Url() + "/big.bin", "could not connect", false},
        {QStringLiteral("ftp://127.0.0.1/big.bin"), "not an http URL", false},
        {broken.Url(), "the connection broke after 65536 bytes", true},
        // The short file's repeated request is checked like the first.
        {goodThen503.Url(), "HTTP status 503", true},
    };
    for (const auto& c : cases) {
        CTransferThread worker;
        std::atomic<bool> started{false}, finished{false};
        worker.SetUrl(c.url);
        worker.SetStartedCallback([&] { started = true; });
        worker.SetFinishedCallback([&] { finished = true; });
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(worker.WaitFinished(10000)) << c.url.toStdString();
        EXPECT_TRUE(WaitFor([&] { return finished.load(); }, 2s));
        EXPECT_EQ(worker.State(), TransferState::Failed) << c.url.toStdString();
        EXPECT_TRUE(worker.FailureReason().contains(c.reason)) << worker.FailureReason().toStdString();
        EXPECT_EQ(started.load(), c.started) << c.url.toStdString();
        if (!c.started) {
            EXPECT_EQ(worker.Bytes(), 0u) << "no byte of an error page is counted";
        }
        if (c.url == goodThen503.Url()) {
            EXPECT_EQ(worker.Bytes(), test::ScriptedSpeedServer::kGoodBytes) << "the 503 page is not counted";
            EXPECT_EQ(goodThen503.Connections(), 2) << "no request after the error";
        }
    }

    // Closed by its owner: a stop, not a failure.
    CTransferThread worker;
    worker.SetUrl(Url("/slow/big.bin"));
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitFor([&] { return worker.Bytes() > 0; }, 10s));
    EXPECT_EQ(worker.State(), TransferState::Downloading);
    worker.SessionHandle().Close();
    EXPECT_TRUE(worker.WaitFinished(5000));
    EXPECT_EQ(worker.State(), TransferState::Stopped);
    EXPECT_TRUE(worker.FailureReason().isEmpty());
}

TEST_F(SpeedTest, HeadersTrickledALineASecondHitTheConnectLimit)
{
    test::ScriptedSpeedServer trickle(test::ScriptedSpeedServer::Script::TrickleHeaders);
    CTransferThread worker;
    worker.SetUrl(trickle.Url());
    worker.SetConnectLimit(2s);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.WaitFinished(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    EXPECT_EQ(worker.State(), TransferState::Failed);
    EXPECT_EQ(worker.FailureReason(), QStringLiteral("the server did not answer within 2 seconds"));
}

TEST_F(SpeedTest, TheProxyAddressGetsTheProxyPagesPort)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"proxy.example", "proxy.example:8080"},
        {"proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example", "http://proxy.example:8080"},
        {"http://user:pw@proxy.example/", "http://user:pw@proxy.example:8080/"},
        {"[::1]", "[::1]:8080"},
        {"[::1]:3128", "[::1]:3128"},
        {"", ""},
    };
    for (const auto& [stored, used] : cases)
        EXPECT_EQ(CTransferThread::ProxyWithPort(stored, 8080), used) << stored.toStdString();

    // nginx as the proxy: only its port is given on the Proxy page, and the
    // test file's host is one that no resolver knows.
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::CurrTransRate, 1);
    store.Set(settings::ProxyAddress, QStringLiteral("127.0.0.1"));
    store.Set(settings::ProxyPort, s_port);
    EXPECT_EQ(CTransferThread().ProxyName(), QStringLiteral("127.0.0.1:%1").arg(s_port));
    EXPECT_GE(Download(QStringLiteral("http://speedtest.invalid/small1000.bin"), 5000), 5000u);
    store.Set(settings::CurrTransRate, 0);
}

// --- the dialog and the panel ---------------------------------------------------------

TEST_F(SpeedTest, CancelWhileConnectingRecordsNothing)
{
    // A listener that never accepts: the request is sent and no answer comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    SettingsStore::Instance().Set(settings::ClearpaceLoc,
                                  QStringLiteral("http://127.0.0.1:%1/test.dat").arg(ntohs(addr.sin_port)));

    InstallSpeedTestHooks();
    CConnStatsWnd panel;
    QString status;
    QTimer::singleShot(0, [&] {
        CClearpaceDlg* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (dialog = OpenDialog()) != nullptr; }, 10s));
        status = dialog->StatusText();
        dialog->findChild<QPushButton*>("2")->click();
    });
    const auto before = std::chrono::steady_clock::now();
    panel.RunSpeedTest();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(status, QStringLiteral("Connecting to Server..."));
    EXPECT_EQ(panel.LastTestResult(), 0u);
    EXPECT_FALSE(QFile::exists(CClearpaceHistory::kFileName));
    ::close(fd);
}

TEST_F(SpeedTest, CancelWhileDownloadingRecordsNothing)
{
    SettingsStore::Instance().Set(settings::ClearpaceLoc, Url("/slow/big.bin"));
    CClearpaceDlg dialog;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitFor([&] { return dialog.findChild<QProgressBar*>("1003")->value() >= 1; }, 20s));
        EXPECT_EQ(dialog.StatusText(), QStringLiteral("Downloading File..."));
        dialog.findChild<QPushButton*>("2")->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_GT(dialog.ByteTotal(), 0u) << "bytes were counted";
    EXPECT_NE(dialog.StartTick(), 0u);
    EXPECT_FALSE(dialog.findChild<QPushButton*>("2")->isEnabled());
    EXPECT_FALSE(QFile::exists(CClearpaceHistory::kFileName));
}

// Only a 2xx answer counted to the end of the test is a result. Anything
// else stays in the dialog with its reason and a Close button, and neither
// the panel's figure nor the history changes.
TEST_F(SpeedTest, AFailedTestShowsItsReasonAndRecordsNothing)
{
    const test::ClosedPort refused;
    test::ScriptedSpeedServer broken(test::ScriptedSpeedServer::Script::BreakAfter64K);
    test::ScriptedSpeedServer silent(test::ScriptedSpeedServer::Script::HeadersThenSilence);
    const std::pair<QString, const char*> cases[] = {
        {Url("/no-such-file"), "The speed test failed: the server answered with HTTP status 404."},
        {refused.Url() + "/big.bin", "The speed test failed: could not connect to the server"},
        {broken.Url(), "The speed test failed: the connection broke after 65536 bytes."},
        {silent.Url(), "The speed test failed: the server sent no data."},
    };
    const QByteArray before = clearpace_archive::Serialize({{1'600'000'000, 28800}});
    {
        QFile f(CClearpaceHistory::kFileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    InstallSpeedTestHooks();
    for (const auto& [url, expected] : cases) {
        SettingsStore::Instance().Set(settings::ClearpaceLoc, url);
        CConnStatsWnd panel;
        QString status, button;
        bool enabled = false;
        QTimer::singleShot(0, [&] {
            CClearpaceDlg* dialog = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (dialog = OpenDialog()) != nullptr; }, 10s));
            ASSERT_TRUE(WaitFor([&] { return dialog->StatusText().startsWith("The speed test failed"); }, 20s))
                << dialog->StatusText().toStdString();
            status = dialog->StatusText();
            auto* close = dialog->findChild<QPushButton*>("2");
            button = close->text();
            enabled = close->isEnabled();
            // The reason is shown whole.
            auto* label = dialog->findChild<QLabel*>("1021");
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(label->geometry().bottom(), dialog->height());
            close->click();
        });
        panel.RunSpeedTest();
        EXPECT_TRUE(status.startsWith(expected)) << url.toStdString() << ": " << status.toStdString();
        EXPECT_EQ(button, QStringLiteral("Close"));
        EXPECT_TRUE(enabled);
        EXPECT_EQ(panel.LastTestResult(), 0u) << url.toStdString();
        QFile f(CClearpaceHistory::kFileName);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "the history is not touched: " << url.toStdString();
    }
}

TEST_F(SpeedTest, TheRecordedRateIsNginxsLimit)
{
    SettingsStore::Instance().Set(settings::ClearpaceLoc, Url("/slow/big.bin"));
    InstallSpeedTestHooks();
    CConnStatsWnd panel;
    std::vector<int> progress;
    QString endStatus;
    QTimer::singleShot(0, [&] {
        CClearpaceDlg* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (dialog = OpenDialog()) != nullptr; }, 10s));
        auto* bar = dialog->findChild<QProgressBar*>("1003");
        EXPECT_EQ(bar->maximum(), 10);
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
        QObject::connect(dialog, &QDialog::finished, [&, dialog] { endStatus = dialog->StatusText(); });
    });
    panel.RunSpeedTest();
    // The end of a completed test shows the same status as a cancel.
    EXPECT_EQ(endStatus, QStringLiteral("Canceling Test..."));

    // Ten ticks fill the bar; the eleventh ends the test.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    const auto history = History();
    ASSERT_TRUE(history && history->size() == 1);
    const double bitsPerSecond = history->front().m_rate;
    EXPECT_NEAR(bitsPerSecond, 8.0 * kLimitRate, 0.01 * 8.0 * kLimitRate);
    EXPECT_EQ(panel.LastTestResult() * 8, history->front().m_rate);
}

TEST_F(SpeedTest, VantrelctlRunsAndRecordsTheSameTest)
{
    QProcess ctl;
    ctl.setWorkingDirectory(m_work.path());
    ctl.start(VANTREL_BINARY_DIR "/bin/vantrelctl", {"speedtest", "--json", "--url", Url("/slow/big.bin")});
    ASSERT_TRUE(ctl.waitForFinished(60000));
    EXPECT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    EXPECT_EQ(ctl.readAllStandardError(), QByteArray()) << "nothing on standard error after a good test";
    const QJsonObject out = QJsonDocument::fromJson(ctl.readAllStandardOutput()).object();
    EXPECT_EQ(out["outcome"].toString(), QStringLiteral("ok"));
    const double ms = out["end_tick"].toDouble() - out["start_tick"].toDouble();
    // Eleven ticks of a second; the panel test counts them. On a busy machine
    // a tick comes late, so the upper bound only catches a test that runs on.
    EXPECT_GE(ms, 11000.0);
    EXPECT_LT(ms, 15000.0);
    EXPECT_EQ(out["rate"].toDouble(), std::floor(out["bytes"].toDouble() / (float(ms) / 1000.0f)));
    EXPECT_EQ(out["recorded"].toDouble(), out["rate"].toDouble() * 8);
    EXPECT_NEAR(out["recorded"].toDouble(), 8.0 * kLimitRate, 0.01 * 8.0 * kLimitRate);
    const auto history = History();
    ASSERT_TRUE(history && history->size() == 1);
    EXPECT_EQ(double(history->front().m_rate), out["recorded"].toDouble());
}

// Every way a test can fail, at once (each in its own folder, with a history
// of one result): exit 1 with the outcome and its reason, and the history as
// it was. A result that cannot be stored and an output that cannot be
// written are failures too.
TEST_F(SpeedTest, VantrelctlFailuresExitOneWithTheirReason)
{
    const test::ClosedPort refused;
    test::ScriptedSpeedServer broken(test::ScriptedSpeedServer::Script::BreakAfter64K);
    test::ScriptedSpeedServer silent(test::ScriptedSpeedServer::Script::HeadersThenSilence);
    test::ScriptedSpeedServer trickle(test::ScriptedSpeedServer::Script::TrickleHeaders);
    test::ScriptedSpeedServer goodThen503(test::ScriptedSpeedServer::Script::GoodOnceThen503);
    enum class Out { Json, Text, Full, Closed };
    enum class Place { History, Fifo, LinkToZero, Folder };
    struct Case {
        const char* name;
        QString url;
        Out out;
        Place place;
        int exit;
        const char* outcome;  // JSON outcome ("" without JSON)
        const char* stderrHas;
        int records;          // in the history afterwards; -1: the history is not a file
    };
    const Case cases[] = {
        {"text", Url("/slow/big.bin"), Out::Text, Place::History, 0, "", "", 2},
        {"404", Url("/no-such-file"), Out::Json, Place::History, 1, "failed", "HTTP status 404", 1},
        {"refused", refused.Url() + "/big.bin", Out::Json, Place::History, 1, "failed", "could not connect", 1},
        {"broken", broken.Url(), Out::Json, Place::History, 1, "failed", "broke after 65536 bytes", 1},
        {"silent", silent.Url(), Out::Json, Place::History, 1, "failed", "the server sent no data", 1},
        {"trickle", trickle.Url(), Out::Json, Place::History, 1, "failed", "did not answer within 15 seconds", 1},
        {"fifo", Url("/slow/big.bin"), Out::Json, Place::Fifo, 1, "not_recorded", "a named pipe", -1},
        {"zero", Url("/slow/big.bin"), Out::Json, Place::LinkToZero, 1, "not_recorded", "symbolic link", -1},
        {"folder", Url("/slow/big.bin"), Out::Json, Place::Folder, 1, "not_recorded", "a folder", -1},
        {"full", Url("/slow/big.bin"), Out::Full, Place::History, 1, "", "No space left on device", 2},
        {"closed", Url("/slow/big.bin"), Out::Closed, Place::History, 1, "", "standard output", 1},
        {"503 later", goodThen503.Url(), Out::Json, Place::History, 1, "failed", "HTTP status 503", 1},
    };
    const QByteArray one = clearpace_archive::Serialize({{1'600'000'000, 28800}});
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    std::vector<std::unique_ptr<QProcess>> runs;
    std::vector<std::chrono::steady_clock::time_point> ended(std::size(cases));
    const auto begin = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        auto& dir = dirs.emplace_back(std::make_unique<QTemporaryDir>());
        const QString file = dir->filePath(CClearpaceHistory::kFileName);
        switch (c.place) {
        case Place::History: {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(one);
            break;
        }
        case Place::Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
            break;
        case Place::LinkToZero:
            ASSERT_TRUE(QFile::link("/dev/zero", file));
            break;
        case Place::Folder:
            ASSERT_TRUE(QDir().mkdir(file));
            break;
        }
        auto& run = runs.emplace_back(std::make_unique<QProcess>());
        run->setWorkingDirectory(dir->path());
        QStringList args = {"speedtest", "--url", c.url};
        if (c.out != Out::Text)
            args << "--json";
        if (c.out == Out::Full)
            run->setStandardOutputFile("/dev/full");
        if (c.out == Out::Closed)
            run->start("/bin/sh", QStringList{"-c", "exec \"$0\" \"$@\" >&-", VANTREL_BINARY_DIR "/bin/vantrelctl"} + args);
        else
            run->start(VANTREL_BINARY_DIR "/bin/vantrelctl", args);
    }
    // The trickling server's test ends at its 15-second bound, the rest within
    // eleven seconds and the time to start (on a loaded machine, a few).
    ASSERT_TRUE(WaitFor([&] {
        bool all = true;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (ended[i] != std::chrono::steady_clock::time_point{})
                continue;
            if (runs[i]->state() == QProcess::NotRunning)
                ended[i] = std::chrono::steady_clock::now();
            else
                all = false;
        }
        return all;
    }, 60s));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        QProcess& run = *runs[i];
        SCOPED_TRACE(c.name);
        const QString err = QString::fromLocal8Bit(run.readAllStandardError());
        const QByteArray out = run.readAllStandardOutput();
        EXPECT_EQ(run.exitCode(), c.exit) << err.toStdString() << out.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.stderrHas))) << err.toStdString();
        EXPECT_FALSE(err.contains("request failed") || err.contains("vantrel.")) << err.toStdString();
        if (*c.outcome) {
            const QJsonObject o = QJsonDocument::fromJson(out).object();
            EXPECT_EQ(o["outcome"].toString(), QLatin1String(c.outcome)) << out.toStdString();
            EXPECT_TRUE(o["reason"].toString().size() > 0) << out.toStdString();
        }
        if (c.out == Out::Text && c.exit == 0) {
            EXPECT_EQ(err, QStringLiteral("Connecting to Server... %1\nDownloading File...\n").arg(c.url));
        }
        // Bounded: the trickling server would go on for two minutes.
        EXPECT_LT(ended[i] - begin, std::string_view(c.name) == "trickle" ? 30s : 25s);
        const QString file = dirs[i]->filePath(CClearpaceHistory::kFileName);
        if (c.records < 0) {
            EXPECT_FALSE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink()) << "left as it was";
            continue;
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const auto history = clearpace_archive::Parse(f.readAll());
        ASSERT_TRUE(history);
        EXPECT_EQ(int(history->size()), c.records);
    }
    EXPECT_EQ(QFileInfo(dirs[7]->filePath(CClearpaceHistory::kFileName)).symLinkTarget(), QStringLiteral("/dev/zero"));
}

TEST(ClearpacePage, ReadsOnMakingWritesOnOk)
{
    SettingsStore& store = SettingsStore::Instance();
    store.Set(settings::ClearpaceLoc, QStringLiteral("http://files.example/test.bin"));
    COptClearpacePage page;
    auto* edit = page.findChild<QLineEdit*>("1046");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("http://files.example/test.bin"));
    page.findChild<QPushButton*>("1047")->click();
    EXPECT_TRUE(edit->text().endsWith("/sv_test.dat"));
    EXPECT_EQ(store.Get(settings::ClearpaceLoc), QStringLiteral("http://files.example/test.bin"))
        << "nothing is stored before OK";
    edit->setText(QStringLiteral("not a url"));
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(store.Get(settings::ClearpaceLoc), QStringLiteral("not a url"));
}

}  // namespace
