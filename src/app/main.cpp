// vantrel: the monitor window.
#include "app/CVantrelApp.h"
#include "content/DefaultBanner.h"
#include "options/ServerListSeed.h"
#include "platform/Paths.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PrintUsage()
{
    std::printf(
        "Usage: vantrel [--data-folder] [--version] [--help]\n"
        "  --data-folder  run in $XDG_DATA_HOME/vantrel (the tools' files live there)\n");
}

}  // namespace

int main(int argc, char** argv)
{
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

    // The skin is drawn pixel for pixel and the font rule must see the
    // screen's real dpi; Qt's automatic scaling would report 96 and resample.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The window places itself, stays on top and shapes its outline, which
    // Wayland lets no client do: run through XWayland unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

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
    return app.Run();
}
