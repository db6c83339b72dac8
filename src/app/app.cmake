# Application frame: strings, settings store, fonts, start-up.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupShortcut.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CVantrelApp.cpp)
