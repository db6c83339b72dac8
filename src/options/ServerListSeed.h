#pragma once
// The program ships "whois.txt" and "tslist.txt" (a few public WhoIs and Time
// Protocol servers) in its program folder. The option pages read the lists
// from the current directory, so the data folder gets a copy of each the
// first time it is used; a list already there is the user's and is never
// replaced. Started elsewhere (no --data-folder), the current directory
// usually holds no list, and the pages fall back on the shipped one.
#include "tools/shared/ServerListFile.h"

#include <QString>
#include <QStringList>

namespace vantrel {

struct ServerListSeedResult {
    QStringList copied;  // file names copied into the data folder
    QStringList errors;  // "<path>: <reason>" for each list that could not be
};

// Copies each shipped list that `dataFolder` does not hold yet from
// `programFolder`. A shipped list must be a regular file of at most
// kMaxServerListBytes (ServerListFile.h); it is read without blocking. The
// copy appears whole or not at all, and only where no file of that name
// exists at that moment.
ServerListSeedResult SeedServerLists(const QString& programFolder, const QString& dataFolder);

}  // namespace vantrel
