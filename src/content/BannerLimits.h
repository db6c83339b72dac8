#pragma once
// Bounds on banner pictures, shared by the disk banner and the ones the
// content server sends.
#include <cstdint>

namespace vantrel {

// A banner is a GIF of 162 x 60 pixels; real ones are a few kilobytes, the
// largest animated ones some hundred. Anything above this is refused unread.
inline constexpr std::int64_t kMaxBannerBytes = std::int64_t(1) << 20;  // 1 MiB

}  // namespace vantrel
