// vantrelctl: the monitor's tools from a terminal, on the same code and files.
#include "cli/Subcommand.h"
#include "core/Strings.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A standard descriptor that was closed at start would be the next file or
// socket opened (the event loop's eventfd, a probe socket), and output meant
// for the terminal would go there. Each closed one is taken by /dev/null,
// opened so that using it fails as a closed descriptor would: standard input
// write-only, standard output and error read-only (a write gives EBADF, which
// the commands report).
void HoldClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

void PrintHelp()
{
    std::printf("Usage: vantrelctl COMMAND [ARGS]\n\n"
                "The tools of the Vantrel connection monitor, without the window.\n\n"
                "Commands:\n");
    auto commands = vantrel::cli::Registry();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : commands)
        std::printf("  %-44s %s\n", c.usage, c.summary);
    std::printf("\nOptions:\n  %-44s %s\n  %-44s %s\n  %-44s %s\n", "--data-folder",
                "work on the monitor's files in $XDG_DATA_HOME/vantrel, as vantrel --data-folder does",
                "--help", "this text", "--version", "the program's version");
}

}  // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardDescriptors();
    // --data-folder may stand before or after the command.
    std::vector<char*> rest;
    bool dataFolder = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--data-folder") == 0)
            dataFolder = true;
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    rest.push_back(nullptr);
    argc = restCount;
    argv = rest.data();

    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        PrintHelp();
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vantrelctl %s\n", VANTREL_VERSION);
        return 0;
    }
    // No GUI application object where nothing draws text or opens windows
    // (gif-frames only sets pixels and writes PNG files, which QImage does
    // without one): a GUI application's platform set-up prints notices of its
    // own, such as "XDG_RUNTIME_DIR not set", that are not ours to print. The
    // report draws its graph's labels, and fonts need one; it never shows a
    // window, so it draws in memory on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    if (std::strcmp(argv[1], "report") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    vantrel::SetDefaultPromptCaption(vantrel::strings::AppTitle());
    QCoreApplication::setOrganizationName(QStringLiteral("Orvell Software"));

    if (dataFolder) {
        QString error;
        if (!vantrel::EnterDataFolder(&error)) {
            std::fprintf(stderr, "vantrelctl: %s\n", qPrintable(error));
            return 1;
        }
    }

    QStringList args = QCoreApplication::arguments().mid(2);
    for (const auto& c : vantrel::cli::Registry()) {
        if (std::strcmp(c.name, argv[1]) == 0) {
            if (args.contains(QStringLiteral("--help"))) {
                std::printf("Usage: vantrelctl %s\n%s\n", c.usage, c.summary);
                return 0;
            }
            return c.run(args);
        }
    }
    std::fprintf(stderr, "vantrelctl: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
}
