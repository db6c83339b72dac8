/*
 * Converts a speed test's byte total and its pair of ticks into whole bytes per second.
 */
#include "core/ClearpaceRate.h"

#include <cmath>

namespace vantrel {

std::uint64_t ClearpaceRate(std::uint64_t bytes, std::uint32_t startTick, std::uint32_t endTick)
{
    if (bytes == 0)
        return 0;
    float seconds = 10.0f;
    if (startTick != 0 && endTick != 0) {
        // The subtraction wraps modulo 2^32: a start of 4294967000 and an end of 704 give 1000 ms.
        const std::uint32_t ms = endTick - startTick;
        seconds = static_cast<float>(ms == 0 ? 1 : ms) / 1000.0f;
    }
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(bytes) / seconds));
}

}  // namespace vantrel
