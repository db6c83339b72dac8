/*
 * Defines the speed-test logging category, named vantrel.tools.speedtest.
 */
#include "tools/speedtest/SpeedTestLog.h"

namespace vantrel {
Q_LOGGING_CATEGORY(lcSpeedTest, "vantrel.tools.speedtest")
}
