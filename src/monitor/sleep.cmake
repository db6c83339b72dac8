# Hearing of suspend and resume from logind on the system bus (Qt D-Bus), for
# the rate of the monitor and of vantrelctl stats.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SleepWatcher.h
  ${CMAKE_CURRENT_LIST_DIR}/SleepWatcher.cpp)
