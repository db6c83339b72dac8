/*
 * Defines the lcMonitor category; by default only warnings and worse are shown.
 */
#include "monitor/MonitorLog.h"

namespace vantrel {
Q_LOGGING_CATEGORY(lcMonitor, "vantrel.monitor", QtWarningMsg)
}
