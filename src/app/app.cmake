# Application frame: start-up and the autostart entry.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StartupShortcut.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CVantrelApp.cpp)
