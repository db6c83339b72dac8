// vantrelctl: the monitor's tools from a terminal, on the same code and files.
//
// The same main() serves vantrelctl and its helper programs. vantrelctl holds
// the subcommands that need nothing but Qt Core; a subcommand that needs more
// (HTTP, SNMP, D-Bus, the GUI) lives in a helper program that vantrelctl
// executes in its place with the same arguments. The dynamic loader maps and
// relocates every library a program is linked with, used or not: in one
// program, `vantrelctl hops` would pay several times its own work in loading
// libraries it never calls.
#include "cli/Subcommand.h"
#include "core/Strings.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#ifdef VANTREL_CLI_GUI
#include <QGuiApplication>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef VANTREL_CLI_DISPATCHER
// The subcommands of the helper programs, as each helper lists its own
// registry at build time (--list-commands): their names, usage and summaries
// are written once, in the subcommands' sources.
struct HelperCommand {
    vantrel::cli::Subcommand command;
    const char* program;
};
const HelperCommand kHelperCommands[] = {
#include "cli_commands_services.inc"
#include "cli_commands_graphics.inc"
};

// The folder of this program, from /proc/self/exe; empty when unreadable.
std::string ProgramDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string dir(path, static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/'));
}

// Replaces this process with the helper program that holds the command: in
// <prefix>/libexec/vantrel when installed (this program in <prefix>/bin),
// beside this program in the build tree. Returns only on failure.
int RunHelper(const char* program, char** argv)
{
    const std::string dir = ProgramDirectory();
    std::string path = dir + "/../libexec/vantrel/" + program;
    if (access(path.c_str(), X_OK) != 0)
        path = dir + "/" + program;
    execv(path.c_str(), argv);
    std::fprintf(stderr, "vantrelctl: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}
#endif

std::vector<vantrel::cli::Subcommand> AllCommands()
{
    auto commands = vantrel::cli::Registry();
#ifdef VANTREL_CLI_DISPATCHER
    for (const auto& h : kHelperCommands)
        commands.push_back(h.command);
#endif
    return commands;
}

#ifndef VANTREL_CLI_DISPATCHER
// Writes the registry as the initialisers of vantrelctl's kHelperCommands.
bool ListCommands(const char* program, const char* file)
{
    auto quoted = [](const char* text) {
        std::string out = "\"";
        for (const char* c = text; *c; ++c) {
            if (*c == '"' || *c == '\\')
                out += '\\';
            out += *c;
        }
        return out + "\"";
    };
    const char* slash = std::strrchr(program, '/');
    const std::string name = quoted(slash ? slash + 1 : program);
    FILE* out = std::fopen(file, "w");
    if (!out)
        return false;
    for (const auto& c : vantrel::cli::Registry())
        std::fprintf(out, "{{%s, %s, %s, nullptr}, %s},\n", quoted(c.name).c_str(),
                     quoted(c.usage).c_str(), quoted(c.summary).c_str(), name.c_str());
    return std::fclose(out) == 0;
}
#endif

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
    auto commands = AllCommands();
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
    [[maybe_unused]] char** const original = argv;  // what a helper program gets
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
        return vantrel::cli::FinishOutput(argc < 2 ? 2 : 0);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vantrelctl %s\n", VANTREL_VERSION);
        return vantrel::cli::FinishOutput(0);
    }
#ifndef VANTREL_CLI_DISPATCHER
    if (argc == 3 && std::strcmp(argv[1], "--list-commands") == 0)
        return ListCommands(argv[0], argv[2]) ? 0 : 1;
#else
    for (const auto& h : kHelperCommands) {
        if (std::strcmp(h.command.name, argv[1]) == 0)
            return RunHelper(h.program, original);
    }
#endif
    // No GUI application object where nothing draws text or opens windows
    // (gif-frames only sets pixels and writes PNG files, which QImage does
    // without one). The report draws its graph's labels, and fonts need one;
    // it never shows a window, so it draws in memory on the offscreen
    // platform. The platform's set-up prints notices of its own, such as
    // "XDG_RUNTIME_DIR not set", that are not ours to print: they are dropped
    // while the application object is made.
    std::unique_ptr<QCoreApplication> app;
#ifdef VANTREL_CLI_GUI
    if (std::strcmp(argv[1], "report") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    }
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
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
                return vantrel::cli::FinishOutput(0);
            }
            return c.run(args);
        }
    }
    std::fprintf(stderr, "vantrelctl: unknown command '%s' (try --help)\n", argv[1]);
    return 2;
}
