#pragma once
// Readable GoogleTest output for a calendar time.
#include "tools/timesync/TimeProtocol.h"

#include <ostream>

namespace vantrel {
inline void PrintTo(const SystemTime& t, std::ostream* os)
{
    *os << Iso8601(t).toStdString() << " (day of week " << t.dayOfWeek << ", ms " << t.milliseconds
        << ")";
}
}  // namespace vantrel
