#pragma once
// The largest banner the program takes, from the server or from disk. The
// banner area is 162 x 60 pixels; real banners are a few KiB, so 1 MiB leaves
// room for long animations while a broken or hostile source cannot fill memory.
#include <cstdint>

namespace vantrel {

inline constexpr std::int64_t kMaxBannerBytes = 1024 * 1024;

}  // namespace vantrel
