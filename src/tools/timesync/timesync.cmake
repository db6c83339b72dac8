# Clock synchronisation: the Time Protocol, the clock setter, the worker and
# the Time Sync options page.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TimeProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BuildDate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClockSetter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyncSystemClock.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/COptTimeServerPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CClockCheckDlg.cpp)
