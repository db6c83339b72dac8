// The real monitor under the test's X server against a scripted content server
// on 127.0.0.1: a new data folder shows the default banner before the server
// answers, a start-up message is shown once with its view and click reports,
// the served GIF appears in the top bar, and the next start shows the message
// no more.
#include "GifFixtures.h"
#include "RealMonitor.h"
#include "ScriptedContentServer.h"

#include "monitor/CAutodialGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using contenttest::Request;
using contenttest::ScriptedContentServer;
using vantrel::test::Run;
using vantrel::test::XdoTool;

constexpr QSize kDialogSize{324, 166};
constexpr QPoint kBannerOrigin{10, 10};  // in the monitor window

QImage Screenshot()
{
    return QImage::fromData(Run(QStringLiteral("import"),
                                {QStringLiteral("-window"), QStringLiteral("root"),
                                 QStringLiteral("png:-")}),
                            "PNG");
}

QRect WindowRect(const QByteArray& id)
{
    const QByteArray out = XdoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::fromLatin1(id)});
    int v[4] = {0, 0, 0, 0};
    for (const QByteArray& line : out.split('\n')) {
        const auto kv = line.split('=');
        if (kv.size() != 2)
            continue;
        const char* keys[] = {"X", "Y", "WIDTH", "HEIGHT"};
        for (int i = 0; i < 4; ++i)
            if (kv[0] == keys[i])
                v[i] = kv[1].toInt();
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

// The visible "Vantrel" window of this size, waiting up to timeoutMs.
QByteArray FindWindow(QSize size, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        for (const QByteArray& id : vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0)) {
            if (!id.isEmpty() && WindowRect(id).size() == size)
                return id;
        }
        QThread::msleep(100);
    } while (t.elapsed() < timeoutMs);
    return {};
}

// True when the screen shows `picture` at `origin`, pixel for pixel at a grid
// of sample points. The banner window leaves out its top-right corner from
// x = 117, 6 rows high: the top bar shows there.
bool Shows(const QImage& screen, QPoint origin, const QImage& picture)
{
    for (int y = 2; y < picture.height(); y += 7)
        for (int x = 2; x < picture.width(); x += 9)
            if (!(x >= 117 && y < 6) && screen.pixel(origin + QPoint(x, y)) != picture.pixel(x, y))
                return false;
    return true;
}

// Frame 0 of a GIF, as giflib decodes it.
QImage FirstFrame(const giffix::Bytes& file)
{
    const giffix::Decoded d = giffix::DecodeWithGiflib(file);
    if (!d.ok || d.frames.empty())
        return {};
    const giffix::Frame& f = d.frames[0];
    QImage img(d.width, d.height, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const giffix::Rgb c = d.tables[0][f.pixels[static_cast<std::size_t>(y * f.width + x)]];
            img.setPixel(f.left + x, f.top + y, qRgb(c.r, c.g, c.b));
        }
    return img;
}

class ContentGui : public vantrel::test::RealMonitorTest {
protected:
    void SetUp() override
    {
        RealMonitorTest::SetUp();
        if (IsSkipped())
            return;
        if (vantrel::CAutodialGuard::CheckDefaultRoute() ==
            vantrel::CAutodialGuard::RouteCheck::NoDefaultRoute)
            GTEST_SKIP() << "without a default route the monitor counts itself offline and "
                            "sends no init request";
        SeedNoAlert();
        // The X server is shared with the tests that ran before: a key one of
        // them left pressed would repeat into our dialog and menu (Escape
        // closes both), so the keys the GUI tests use are released first.
        XdoTool({QStringLiteral("keyup"), QStringLiteral("Escape"), QStringLiteral("Return"),
                 QStringLiteral("x")});
        m_env.insert(QStringLiteral("VANTREL_CONTENT_URL"), QString::fromLatin1(m_server.Base()));
        // A program folder of the test's own: OEM number 37 and the built banner.
        m_program = m_home.filePath(QStringLiteral("program"));
        ASSERT_TRUE(QDir().mkpath(m_program));
        m_env.insert(QStringLiteral("VANTREL_PROGRAM_FOLDER"), m_program);
        QFile oem(m_program + QStringLiteral("/OEM.ID"));
        ASSERT_TRUE(oem.open(QIODevice::WriteOnly));
        oem.write("37\r\n");
        oem.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_BINARY_DIR "/bin/vantrel.gif"),
                                m_program + QStringLiteral("/vantrel.gif")));
    }

    // For failure messages.
    std::string Targets()
    {
        std::string out;
        for (const Request& r : m_server.Requests())
            out += r.method + " " + r.target + "  ";
        return out;
    }
    static std::string Windows()
    {
        std::string out;
        for (const QByteArray& id : vantrel::test::WaitForWindows(QStringLiteral("Vantrel"), 0)) {
            const QRect r = WindowRect(id);
            out += QStringLiteral("%1x%2+%3+%4  ").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
        }
        return out;
    }
    std::size_t Count(const std::string& target)
    {
        std::size_t n = 0;
        for (const Request& r : m_server.Requests())
            n += r.target == target;
        return n;
    }
    bool WaitFor(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    ScriptedContentServer m_server;
    QString m_program;
};

TEST_F(ContentGui, DefaultBannerThenMessageOnceWithReportsThenServedBanner)
{
    // The served banner: solid magenta, written by giflib.
    giffix::Picture served;
    served.width = 162;
    served.height = 60;
    served.globalTable = {{0xff, 0x00, 0xff}, {0, 0, 0}};
    giffix::Frame frame;
    frame.width = 162;
    frame.height = 60;
    frame.pixels.assign(162 * 60, 0);
    served.frames.push_back(frame);
    const giffix::Bytes gif = giffix::EncodeWithGiflib(served);
    m_server.Serve("/vantrel_image.asp", "200 OK", std::string(gif.begin(), gif.end()));
    m_server.Serve("/vt_init.asp", "200 OK",
                   "VIEW TIME:1\r\nVTMSG ID:17\r\nVTMSG URL:http://news.example/\r\n"
                   "VTMSG TEXT:Hello from the server.\\nSecond line.\r\n");
    m_server.Serve("/vw_msg.asp", "200 OK", "");
    m_server.Serve("/clk_msg.asp", "200 OK", "");
    // First start: the server holds the version request without an answer
    // for a while (until it gives up after 5 s).
    m_server.On("/vantrel.ver", [](const Request&) { return LoopbackServer::Reply{"", true}; });

    QProcess* monitor = Start({QStringLiteral("--data-folder")});
    const QByteArray win = FindWindow(QSize(184, 425), 30000);
    ASSERT_FALSE(win.isEmpty());
    const QPoint banner = WindowRect(win).topLeft() + kBannerOrigin;

    // The new data folder got the default banner, and the top bar shows it.
    QFile shipped(m_program + QStringLiteral("/vantrel.gif"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedBytes = shipped.readAll();
    QFile seeded(m_home.filePath(QStringLiteral("data/vantrel/vantrel.gif")));
    ASSERT_TRUE(seeded.open(QIODevice::ReadOnly));
    EXPECT_EQ(seeded.readAll(), shippedBytes);
    const QImage defaultBanner = FirstFrame(giffix::Bytes(shippedBytes.begin(), shippedBytes.end()));
    ASSERT_FALSE(defaultBanner.isNull());
    EXPECT_TRUE(WaitFor([&] { return Shows(Screenshot(), banner, defaultBanner); }, 30000))
        << "the default banner is not on screen";

    // The message: the dialog, and its view report.
    const QByteArray dialog = FindWindow(kDialogSize, 60000);
    ASSERT_FALSE(dialog.isEmpty()) << "no message dialog; requests: " << Targets() << "; windows: "
                                   << Windows() << "; monitor's errors: "
                                   << monitor->readAllStandardError().toStdString();
    // The view report goes out beside the dialog, not before it.
    EXPECT_TRUE(WaitFor([&] { return Count("/vw_msg.asp?msg=17&oem=37") == 1; }, 5000));
    EXPECT_EQ(Count("/clk_msg.asp?msg=17&oem=37"), 0u);
    EXPECT_EQ(m_server.RequestsFor("/vantrel_image.asp").size(), 0u)
        << "banners start only after the message";

    // Enter on a message with a link ends it as Website does (without
    // opening the link): the click report follows.
    XdoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(dialog)});
    XdoTool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(WaitFor([&] { return Count("/clk_msg.asp?msg=17&oem=37") == 1; }, 30000));

    // The served banner replaces the default one.
    ASSERT_TRUE(WaitFor([&] { return !m_server.RequestsFor("/vantrel_image.asp").empty(); }, 30000));
    EXPECT_EQ(m_server.RequestsFor("/vantrel_image.asp")[0].body, "customer_id=0&oem=37&banner=1");
    const QImage magenta = FirstFrame(gif);
    EXPECT_TRUE(WaitFor([&] { return Shows(Screenshot(), banner, magenta); }, 30000))
        << "the served banner is not on screen";
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Messages/17").toInt(), 1);

    monitor->kill();
    ASSERT_TRUE(monitor->waitForFinished(30000));

    // Next start: the same message is neither shown nor reported again.
    m_server.Serve("/vantrel.ver", "200 OK", "2.51\r\n");
    const std::size_t banners = m_server.RequestsFor("/vantrel_image.asp").size();
    const std::size_t inits = m_server.RequestsFor("/vt_init.asp").size();
    Start({QStringLiteral("--data-folder")});
    ASSERT_TRUE(WaitFor([&] { return m_server.RequestsFor("/vt_init.asp").size() > inits; }, 30000));
    // A banner request comes only after every message of the reply was handled.
    ASSERT_TRUE(WaitFor([&] { return m_server.RequestsFor("/vantrel_image.asp").size() > banners; },
                        30000));
    EXPECT_EQ(Count("/vw_msg.asp?msg=17&oem=37"), 1u);
    EXPECT_TRUE(FindWindow(kDialogSize, 0).isEmpty());
}

// The init reply's LBUTTON and RBUTTON lines reach the real window's bottom
// bar: a click on its left button opens the LBUTTON link, on its right one
// the RBUTTON link (a stand-in xdg-open on PATH notes what it was given).
TEST_F(ContentGui, InitReplyLinksGoToTheLeftAndRightButtons)
{
    m_server.Serve("/vt_init.asp", "200 OK",
                   "VIEW TIME:60\r\nLBUTTON:Left One;http://left.example/\r\n"
                   "RBUTTON:Right Two;http://right.example/\r\n");
    m_server.Serve("/vantrel.ver", "200 OK", VANTREL_VERSION "\r\n");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString opened = bin.filePath(QStringLiteral("opened"));
    QFile script(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho \"$1\" >> '" + opened + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));

    QProcess* monitor = Start();
    const QByteArray win = FindWindow(QSize(184, 425), 30000);
    ASSERT_FALSE(win.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !m_server.RequestsFor("/vt_init.asp").empty(); }, 30000)) << Targets();
    const QPoint origin = WindowRect(win).topLeft();
    auto lastOpened = [&] {
        QFile f(opened);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        return lines.last();
    };
    // The reply may land a moment after the request: click until the link
    // the button opens is the reply's (a bounded number of times).
    auto clickUntil = [&](QPoint at, const QByteArray& link) {
        for (int i = 0; i < 20; ++i) {
            XdoTool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
            if (WaitFor([&] { return lastOpened() == link; }, 1500))
                return true;
        }
        return false;
    };
    // The two 73 x 17 buttons at (15, 4) and (95, 4) of the 33-pixel bottom bar.
    EXPECT_TRUE(clickUntil(origin + QPoint(15 + 36, 425 - 33 + 12), "http://left.example/"))
        << "left button opened: " << lastOpened().toStdString();
    EXPECT_TRUE(clickUntil(origin + QPoint(95 + 36, 425 - 33 + 12), "http://right.example/"))
        << "right button opened: " << lastOpened().toStdString();
    monitor->kill();
    monitor->waitForFinished(30000);
}

TEST_F(ContentGui, CloseWhileTheContentThreadWaitsOnASilentServer)
{
    // Silent for longer than the monitor's own 30 s without data.
    m_server.On("/vantrel.ver", [](const Request&) { return LoopbackServer::Reply{"", true, 120000}; });
    QProcess* monitor = Start();
    const QByteArray win = FindWindow(QSize(184, 425), 30000);
    ASSERT_FALSE(win.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !m_server.Requests().empty(); }, 30000));

    // Exit through the menu (right click on a panel, "E&xit").
    const QPoint at = WindowRect(win).topLeft() + QPoint(90, 250);
    ASSERT_TRUE(vantrel::test::OpenMenuAt(monitor->processId(), at)) << "no menu opened";
    XdoTool({QStringLiteral("key"), QStringLiteral("x")});
    // The close waits 500 ms for its workers. The bound is far above that and
    // below the 30 s after which the request would fail by itself, the time
    // a close that waited for the silent server would take.
    ASSERT_TRUE(monitor->waitForFinished(20000))
        << "the close waited for the silent server; windows: " << Windows()
        << "; monitor's errors: " << monitor->readAllStandardError().toStdString();
    EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor->exitCode(), 0);
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

}  // namespace

// The test, its content server and the monitors it starts get a network
// namespace of their own (it ends with the process): a monitor of another test
// run on this machine cannot answer for ours, and nothing leaves loopback. The
// monitor counts itself online only with a default route, so a veth pair
// whose far end lies in the same namespace provides one that leads nowhere. Without the rights for it the test runs in
// the machine's namespace.
void EnterOwnNetworkNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "note: no network namespace of its own (%s)\n", std::strerror(errno));
        return;
    }
    const char* setup =
        "ip link set lo up && ip link add vt0 type veth peer name vt1 && "
        "ip addr add 10.254.0.2/24 dev vt0 && ip link set vt1 up && ip link set vt0 up && "
        "ip route add default via 10.254.0.1";
    if (std::system(setup) != 0)
        std::fprintf(stderr, "note: setting up the test's network namespace failed\n");
}

// One QCoreApplication for the whole program, made before the first test.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Before any thread exists: unshare moves only the calling thread.
        EnterOwnNetworkNamespace();
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_appEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);
