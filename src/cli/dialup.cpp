// vantrelctl dialup [--json]: whether a dial-up connection is up and its
// connect speed, as the connection panel shows them.
#include "cli/Subcommand.h"
#include "monitor/CDialupDetector.h"

#include <cstdint>
#include <cstdio>

namespace vantrel::cli {

namespace {

int RunDialup(const QStringList& arguments)
{
    QStringList args = arguments;
    const bool json = TakeFlag(args, QStringLiteral("--json"));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("dialup: unexpected argument '%1'").arg(args.first()));

    const CDialupDetector detector;
    QString error;
    if (!detector.CheckRoot(&error)) {
        if (json)
            PrintFailureJson(error);
        std::fprintf(stderr, "vantrelctl: dialup: %s\n", qPrintable(error));
        return FinishOutput(1);
    }
    std::uint32_t speed = 0;  // bits per second
    const bool connected = detector.IsConnected(&speed);
    if (json)
        std::printf("{\"connected\": %s, \"speed\": %u}\n", connected ? "true" : "false",
                    unsigned(speed));
    else if (connected)
        std::printf("connected, %u bits per second\n", unsigned(speed));
    else
        std::printf("not connected\n");
    return FinishOutput(0);
}

const Registration registration{"dialup", "dialup [--json]", "dial-up state, connect speed",
                                &RunDialup};

}  // namespace

}  // namespace vantrel::cli
