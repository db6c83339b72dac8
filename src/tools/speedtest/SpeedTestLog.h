#pragma once
// The logging category of the speed test, its results file and its report.
#include <QLoggingCategory>

namespace vantrel {
Q_DECLARE_LOGGING_CATEGORY(lcSpeedTest)
}
