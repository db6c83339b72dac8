#pragma once
// The speed test's result from what its dialog counted.
#include <cstdint>

namespace vantrel {

// Bytes per second, truncated, from a test's byte total and the tick counts
// (milliseconds, 32 bits) of the download's start and end. The duration is
// (end - start) modulo 2^32 when both ticks were taken (non-zero), else 10 s;
// a download that ended within the millisecond it started counts as 1 ms
// rather than dividing by zero. The seconds are single precision, as the
// results have always been computed.
std::uint64_t ClearpaceRate(std::uint64_t bytes, std::uint32_t startTick, std::uint32_t endTick);

}  // namespace vantrel
