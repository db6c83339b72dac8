/*
 * Defines the trace logging category, which shows warnings and above by default.
 */
#include "tools/traceroute/TraceLog.h"

namespace vantrel {
Q_LOGGING_CATEGORY(lcTrace, "vantrel.tools.trace", QtWarningMsg)
}
