/*
 * Declares lcMonitor so every monitor source can log under one category.
 */
#pragma once
#include <QLoggingCategory>

namespace vantrel {
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
}
