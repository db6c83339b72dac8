// vantrel: the monitor window.
#include "app/CVantrelApp.h"
#include "app/DisplayPlatform.h"
#include "content/DefaultBanner.h"
#include "options/ServerListSeed.h"
#include "platform/Paths.h"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// When the start-up work is over: the window is shown, the skin pictures,
// fonts and settings are loaded, and the first statistics ticks and the
// content thread's first requests have come and gone.
constexpr std::chrono::seconds kStartupWorkDone{5};

void PrintUsage()
{
    std::printf(
        "Usage: vantrel [--data-folder] [--version] [--help]\n"
        "  --data-folder  run in $XDG_DATA_HOME/vantrel (the tools' files live there)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // The monitor's few worker threads allocate little and seldom: they share
    // one malloc arena instead of one each (glibc allows 8 per core, and each
    // keeps its own free pages, about 130 KB or more per thread here).
    mallopt(M_ARENA_MAX, 1);

    bool dataFolder = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data-folder") == 0) {
            dataFolder = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vantrel %s\n", VANTREL_VERSION);
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
    }

    vantrel::ChooseDisplayPlatform();
    // The monitor follows the screen's scale (Xft.dpi, the Wayland output's
    // scale, QT_SCALE_FACTOR). A fractional screen scale is rounded to a
    // whole one, so the skin's bitmaps are drawn with every pixel doubled
    // or tripled and stay crisp; fonts are given in points against the
    // screen's real dots per inch, so text keeps the real size. The user's
    // own rounding setting wins.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR_ROUNDING_POLICY"))
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);

    if (dataFolder) {
        QString error;
        if (!vantrel::EnterDataFolder(&error)) {
            std::fprintf(stderr, "vantrel: %s\n", qPrintable(error));
            return 1;
        }
        // A new data folder gets the default banner from the program folder.
        vantrel::SeedDefaultBanner(QDir::currentPath(), vantrel::ProgramFolder());
        // The option pages' server lists, copied once; failures are logged.
        vantrel::SeedServerLists(vantrel::ProgramFolder(), QDir::currentPath());
    }

    vantrel::CVantrelApp app(argc, argv);
    if (!app.InitInstance())
        return app.StartExitCode();
    vantrel::ReportDisplayPlatform();
    // Start-up leaves free heap pages behind (decoded pictures, settings and
    // font files read whole); they go back to the system once, as an idle
    // monitor will not need them again.
    QTimer::singleShot(kStartupWorkDone, [] { malloc_trim(0); });
    return app.Run();
}
