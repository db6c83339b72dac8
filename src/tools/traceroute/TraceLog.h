#pragma once
#include <QLoggingCategory>

namespace vantrel {
// The trace route and hop count: probes, their sockets and threads.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)
}
