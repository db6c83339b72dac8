#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString Probe()
{
    return qEnvironmentVariable("PROBE");
}

QString UniqueName()
{
    return QStringLiteral("vantrel-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

std::unique_ptr<QProcess> StartProbe(const QString& name, int holdMs,
                                     const QStringList& prefix = {})
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::SeparateChannels);
    if (prefix.isEmpty()) {
        p->start(Probe(), {name, QString::number(holdMs)});
    } else {
        p->start(prefix.first(), prefix.mid(1) + QStringList{Probe(), name, QString::number(holdMs)});
    }
    return p;
}

TEST(SingleInstance, SimultaneousStartsMakeExactlyOnePrimary)
{
    for (int round = 0; round < 5; ++round) {
        const QString name = UniqueName();
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int i = 0; i < 6; ++i)
            procs.push_back(StartProbe(name, 1500));
        int primaries = 0, secondaries = 0;
        QByteArray primaryOut;
        for (auto& p : procs) {
            ASSERT_TRUE(p->waitForFinished(5000));
            const QByteArray out = p->readAllStandardOutput();
            if (out.startsWith("primary")) {
                ++primaries;
                primaryOut = out;
            } else if (out.startsWith("secondary")) {
                ++secondaries;
            }
        }
        EXPECT_EQ(primaries, 1) << "round " << round;
        EXPECT_EQ(secondaries, 5) << "round " << round;
        // Every second start asked the primary to come forward.
        EXPECT_EQ(primaryOut.count("activated"), 5) << primaryOut.constData();
    }
}

TEST(SingleInstance, SecondStartEndsAndAsksThePrimary)
{
    const QString name = UniqueName();
    auto primary = StartProbe(name, 3000);
    ASSERT_TRUE(primary->waitForReadyRead(3000));
    ASSERT_TRUE(primary->readAllStandardOutput().startsWith("primary"));

    auto second = StartProbe(name, 0);
    ASSERT_TRUE(second->waitForFinished(10000));  // a bound against a hang only
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardOutput().startsWith("secondary"));
    ASSERT_TRUE(primary->waitForReadyRead(2000));
    EXPECT_TRUE(primary->readAllStandardOutput().contains("activated"));
    primary->kill();
    primary->waitForFinished();
}

struct DisplayKeyCase {
    const char* platform;
    const char* x11;
    const char* wayland;
    const char* key;
};

TEST(SingleInstance, DisplayKeyNamesOneDesktop)
{
    const DisplayKeyCase cases[] = {
        {"xcb", ":0", "", "x:0"},
        // The screens of one X server and its "unix" host are one desktop.
        {"xcb", ":0.1", "", "x:0"},
        {"xcb", "unix:0", "", "x:0"},
        // Forwarded over ssh: another server than the local :10.
        {"xcb", "localhost:10.0", "", "xlocalhost:10"},
        // Under XWayland the X display is the one the window lives on.
        {"xcb", ":1", "wayland-0", "x:1"},
        {"wayland", ":1", "wayland-1", "wlwayland-1"},
        {"wayland-egl", "", "", "wlwayland-0"},
        {"", "", "wayland-2", "wlwayland-2"},
        // No display at all: one name per user, as before.
        {"offscreen", ":0", "wayland-0", ""},
        {"", "", "", ""},
        // Path-like names keep only plain characters.
        {"wayland", "", "/run/user/1000/wayland-0", "wl_run_user_1000_wayland-0"},
        {"xcb", "/tmp/launch-Ab3/org.x:0", "", "x_tmp_launch-Ab3_org.x:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vantrel::SingleInstance::DisplayKey(QString::fromLatin1(c.platform),
                                                      QString::fromLatin1(c.x11),
                                                      QString::fromLatin1(c.wayland)),
                  QString::fromLatin1(c.key))
            << c.platform << " DISPLAY=" << c.x11 << " WAYLAND_DISPLAY=" << c.wayland;
    }
    // A long socket name is cut, so the whole name stays a valid address.
    const QString key = vantrel::SingleInstance::DisplayKey(
        QStringLiteral("wayland"), QString(), QString(300, QLatin1Char('w')));
    EXPECT_EQ(key.size(), 64);
    EXPECT_LE(vantrel::SingleInstance::DefaultName(key).toUtf8().size(), 107);

    const QString uid = QString::number(getuid());
    EXPECT_EQ(vantrel::SingleInstance::DefaultName(QStringLiteral("x:0")),
              QStringLiteral("vantrel-%1-x:0").arg(uid));
    EXPECT_EQ(vantrel::SingleInstance::DefaultName(), QStringLiteral("vantrel-%1").arg(uid));
}

// A peer of another user: a probe run as "nobody" through setpriv. Root is
// needed to switch users; without it, or without a working setpriv, the
// cases cannot run and say so (ctest registers them with a skip pattern).
class SingleInstanceOtherUser : public ::testing::Test {
protected:
    static constexpr int kNobody = 65534;

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run a peer as another user";
        QProcess check;
        check.start(QStringLiteral("setpriv"), SetprivArgs() + QStringList{QStringLiteral("true")});
        if (!check.waitForFinished(10000) || check.exitStatus() != QProcess::NormalExit ||
            check.exitCode() != 0)
            GTEST_SKIP() << "setpriv cannot switch to uid " << kNobody << " here: "
                         << check.readAllStandardError().constData();
    }

    static QStringList SetprivArgs()
    {
        return {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                QStringLiteral("--clear-groups")};
    }

    static std::unique_ptr<QProcess> StartAsNobody(const QString& name, int holdMs)
    {
        return StartProbe(name, holdMs, QStringList{QStringLiteral("setpriv")} + SetprivArgs());
    }
};

TEST_F(SingleInstanceOtherUser, PrimaryIgnoresAPeerOfAnotherUser)
{
    const QString name = UniqueName();
    auto primary = StartProbe(name, 8000);
    ASSERT_TRUE(primary->waitForReadyRead(5000));
    ASSERT_TRUE(primary->readAllStandardOutput().startsWith("primary"));

    // The same name from "nobody": the primary must not obey, and the stranger
    // sees a listener that is not its own user's.
    auto stranger = StartAsNobody(name, 0);
    ASSERT_TRUE(stranger->waitForFinished(10000));
    EXPECT_EQ(stranger->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stranger->exitCode(), 0) << stranger->readAllStandardError().constData();
    EXPECT_EQ(stranger->readAllStandardOutput(), QByteArray("other-user 0\n"));

    primary->kill();
    primary->waitForFinished();
    EXPECT_FALSE(primary->readAllStandardOutput().contains("activated"));
}

TEST_F(SingleInstanceOtherUser, PrimaryRefusesARequestWrittenByAnotherUser)
{
    const QString name = UniqueName();
    auto primary = StartProbe(name, 8000);
    ASSERT_TRUE(primary->waitForReadyRead(5000));
    ASSERT_TRUE(primary->readAllStandardOutput().startsWith("primary"));

    // "nobody" skips every check of its own and writes the request itself.
    QProcess raw;
    raw.start(QStringLiteral("setpriv"), SetprivArgs() + QStringList{Probe(), QStringLiteral("--raw"), name});
    ASSERT_TRUE(raw.waitForFinished(20000));
    EXPECT_EQ(raw.exitCode(), 0) << raw.readAllStandardError().constData();
    EXPECT_EQ(raw.readAllStandardOutput(), QByteArray("refused\n"));

    // The primary's answer is in: it closed the connection. Nothing came
    // forward, and its log says why.
    primary->kill();
    primary->waitForFinished();
    EXPECT_FALSE(primary->readAllStandardOutput().contains("activated"));
    EXPECT_TRUE(primary->readAllStandardError().contains("refused an activation request from another user (uid 65534)"));
}

TEST_F(SingleInstanceOtherUser, ListenerOfAnotherUserIsNoRunningMonitor)
{
    const QString name = UniqueName();
    // "nobody" takes the name first and would answer anyone.
    auto squatter = StartAsNobody(name, 3000);
    ASSERT_TRUE(squatter->waitForReadyRead(10000))
        << "the probe did not run as nobody: " << squatter->readAllStandardError().constData();
    ASSERT_TRUE(squatter->readAllStandardOutput().startsWith("primary"));

    // Our start does not take it for our monitor: it is told whose name it is.
    auto ours = StartProbe(name, 0);
    ASSERT_TRUE(ours->waitForFinished(10000));
    EXPECT_EQ(ours->exitCode(), 0);
    EXPECT_EQ(ours->readAllStandardOutput(), QByteArray("other-user 65534\n"));

    // The squatter really ran to its end as that user and was asked nothing.
    ASSERT_TRUE(squatter->waitForFinished(10000));
    EXPECT_EQ(squatter->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(squatter->exitCode(), 0);
    EXPECT_FALSE(squatter->readAllStandardOutput().contains("activated"));
}

// Connects to the abstract name as uid 65534 from a forked child, count times
// in a row, closing each connection at once; returns how many connected.
int ConnectAsNobody(const QString& name, int count)
{
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), std::size_t(bytes.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(bytes.size()));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        int connected = 0;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A full backlog blocks connect; 5 s bounds a listener that stopped accepting.
            const timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                ++connected;
            if (fd >= 0)
                ::close(fd);
        }
        // The exit status carries the count in hundreds.
        ::_exit(connected / 100);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status) * 100;
}

// Another local user may connect as often as it likes: its refusals are still
// refused, but standard error gets one line at once and then at most one per
// interval, with the count, instead of one line per connection.
TEST_F(SingleInstanceOtherUser, RefusalsOfAFloodAreLoggedOncePerIntervalWithACount)
{
    const QString name = UniqueName();
    constexpr int kIntervalMs = 4000;
    QProcess primary;
    primary.start(Probe(), {name, QStringLiteral("20000"), QString::number(kIntervalMs)});
    ASSERT_TRUE(primary.waitForReadyRead(5000));
    ASSERT_TRUE(primary.readAllStandardOutput().startsWith("primary"));

    constexpr int kConnections = 2000;
    QElapsedTimer burst;
    burst.start();
    ASSERT_EQ(ConnectAsNobody(name, kConnections), kConnections);
    ASSERT_LT(burst.elapsed(), kIntervalMs) << "the burst must fit one interval for the count below";

    // The summing line comes when the interval ends, without a further refusal.
    QByteArray err;
    QElapsedTimer wait;
    wait.start();
    while (!err.contains(" activation requests from other users") && wait.elapsed() < 2 * kIntervalMs) {
        primary.waitForReadyRead(200);
        err += primary.readAllStandardError();
    }
    primary.kill();
    primary.waitForFinished();
    err += primary.readAllStandardError();
    EXPECT_FALSE(primary.readAllStandardOutput().contains("activated"));

    const QList<QByteArray> lines = err.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << err.left(2000).constData();
    EXPECT_EQ(lines[0], "vantrel: refused an activation request from another user (uid 65534)");
    EXPECT_EQ(lines[1], QByteArray("vantrel: refused ") + QByteArray::number(kConnections - 1) +
                            " activation requests from other users in the last 4 s (the latest "
                            "from uid 65534)");
}

}  // namespace
