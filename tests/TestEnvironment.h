#pragma once
// The environment every test program runs in, set up by tests/TestMain.cpp
// before the first test: a home of its own, no proxy, a fixed locale, and
// either Qt's offscreen platform (no display at all) or a private X server.
#include <string>

namespace vantrel::test {

// The exit status of a program whose tests were all skipped: ctest reads it
// as "not run" (SKIP_RETURN_CODE in tests/CMakeLists.txt), as automake does.
inline constexpr int kSkippedExitCode = 77;

// Removes every proxy variable libcurl and Qt read (lower and upper case), so
// an HTTP request in a test goes where the test sends it and nowhere else.
void ClearProxyEnvironment();

// True when the program runs on an X server that tests/run-with-display.sh
// started for it (never the desktop's).
bool OnPrivateDisplay();

// True when that X server has a tray host.
bool HasTrayHost();

// The program's own home folder, made empty at its start.
std::string TestHome();

}  // namespace vantrel::test
