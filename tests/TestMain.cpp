// The main of every test program. Before GoogleTest runs, the program gets:
// - a fresh, empty home (HOME and the XDG folders), so no run sees the
//   settings or files of an earlier one, or the user's;
// - no proxy variables and the C.UTF-8 locale;
// - Qt's offscreen platform and no DISPLAY, or, for a program built with
//   VANTREL_TEST_GUI, an X server and tray host of its own: the program starts
//   itself again under tests/run-with-display.sh, so it never draws on, moves
//   the pointer of or types into the desktop it was started from.
// A program whose tests were all skipped ends with kSkippedExitCode, which
// ctest shows as "not run"; one that ran some tests and skipped others passes
// (GoogleTest lists the skipped ones).
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vantrel::test {
namespace {

std::string g_home;

std::string RealPath(const char* path)
{
    char resolved[PATH_MAX];
    return path && ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

bool EnvIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v && value && std::strcmp(v, value) == 0;
}

// Makes a new home under $TMPDIR (or /tmp) and points every per-user folder
// into it. False when it cannot be made.
bool MakeFreshHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    g_home = pattern;
    std::error_code ec;
    for (const char* sub : {"config", "data", "cache", "run"})
        std::filesystem::create_directory(g_home + "/" + sub, ec);
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (g_home + "/cache").c_str(), 1);
    // mkdtemp makes the folder 0700, which XDG_RUNTIME_DIR must be.
    std::filesystem::permissions(g_home + "/run", std::filesystem::perms::owner_all, ec);
    ::setenv("XDG_RUNTIME_DIR", (g_home + "/run").c_str(), 1);
    return true;
}

#ifdef VANTREL_TEST_GUI
// Starts this program again under the display wrapper, unless the wrapper
// started it. Returns only on failure.
int RunUnderPrivateDisplay(int argc, char** argv)
{
    const std::string self = RealPath("/proc/self/exe");
    if (!self.empty() && RealPath(std::getenv("VANTREL_XSERVER_FOR")) == self)
        return 0;
    const std::string script = VANTREL_SOURCE_DIR "/tests/run-with-display.sh";
    std::vector<char*> args;
    args.push_back(const_cast<char*>(script.c_str()));
    args.push_back(const_cast<char*>(self.c_str()));
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(stdout);
    ::execv(script.c_str(), args.data());
    std::fprintf(stderr, "test: cannot run %s: %s\n", script.c_str(), std::strerror(errno));
    return 1;
}
#endif

// A loopback TCP port that refuses connections while this process lives:
// bound, so no other program can take it, but never listening. 0 on failure.
int BindClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    return ntohs(a.sin_port);  // the descriptor stays open until the process ends
}

}  // namespace

void ClearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                             "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"})
        ::unsetenv(name);
}

bool OnPrivateDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display && EnvIs("VANTREL_PRIVATE_DISPLAY", display);
}

bool HasTrayHost()
{
    return OnPrivateDisplay() && EnvIs("VANTREL_TRAY_HOST", "1");
}

std::string TestHome()
{
    return g_home;
}

}  // namespace vantrel::test

int main(int argc, char** argv)
{
    using namespace vantrel::test;
#ifdef VANTREL_TEST_GUI
    if (const int failed = RunUnderPrivateDisplay(argc, argv))
        return failed;
#else
    // Nothing reaches a display: Qt draws into memory.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("VANTREL_PRIVATE_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    if (!MakeFreshHome()) {
        std::fprintf(stderr, "test: cannot make a home folder: %s\n", std::strerror(errno));
        return 1;
    }
    ClearProxyEnvironment();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // No test reaches the maker's content server: unless a test names its own,
    // the server is a loopback port that refuses connections for the whole run.
    const int contentPort = BindClosedLoopbackPort();
    if (contentPort > 0)
        ::setenv("VANTREL_CONTENT_URL", ("http://127.0.0.1:" + std::to_string(contentPort)).c_str(), 0);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();

    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);

    if (result == 0 && run.test_to_run_count() > 0 &&
        run.skipped_test_count() == run.test_to_run_count()) {
        std::printf("All %d tests of this program were skipped (reasons above).\n",
                    run.skipped_test_count());
        return kSkippedExitCode;
    }
    return result;
}
