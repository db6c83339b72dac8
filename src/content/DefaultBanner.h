#pragma once
// The program ships a default banner, "vantrel.gif", in its program folder.
// The banner window reads "vantrel.gif" from the current directory, so a new
// data folder gets a copy: a new user sees a banner before any server answers.
#include <QString>

namespace vantrel {

inline constexpr const char* kDefaultBannerName = "vantrel.gif";

enum class SeedResult {
    Copied,
    AlreadyThere,  // the data folder has a "vantrel.gif" of its own: kept
    NoSource,      // the program folder's copy is missing, not a regular file or too large
    WriteFailed,
};

// Copies programFolder/vantrel.gif to dataFolder/vantrel.gif unless the latter
// exists. The source is read up to kMaxBannerBytes; the copy is written to a
// temporary file and renamed, so no half file is ever left.
SeedResult SeedDefaultBanner(const QString& dataFolder, const QString& programFolder);

}  // namespace vantrel
