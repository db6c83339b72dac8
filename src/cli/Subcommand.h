#pragma once
// vantrelctl's subcommands. Each lives in its own source file and registers
// itself with a static Registration:
//
//   static vantrel::cli::Registration reg{"dialup", "dialup [--json]",
//                                         "dial-up state, connect speed", &RunDialup};
//
// A subcommand gets its own arguments (without the program and subcommand
// names), prints results to standard output and errors to standard error, and
// returns the exit status (0 on success).
#include "cli/CliOutput.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace vantrel::cli {

using Handler = int (*)(const QStringList& args);

struct Subcommand {
    const char* name;
    const char* usage;    // the command line, for --help
    const char* summary;  // one line
    Handler run;
};

std::vector<Subcommand>& Registry();

struct Registration {
    Registration(const char* name, const char* usage, const char* summary, Handler run)
    {
        Registry().push_back({name, usage, summary, run});
    }
};

// Small helpers for argument lists.
// The value after `option` ("--count 5"), or `fallback`; removes both from args.
QString TakeOption(QStringList& args, const QString& option, const QString& fallback = {});
// True when `flag` was given; removes it from args.
bool TakeFlag(QStringList& args, const QString& flag);
// Prints "vantrelctl: <message>" to standard error and returns 2 (usage error).
int UsageError(const QString& message);

}  // namespace vantrel::cli
