# Shared by every layer above the platform: the strings table, the settings
# store, the font rules, the content server's address, the speed-test rate
# arithmetic (the connection panel and the speed test both show it), the
# workers' shut-down rules, the help pages and pictures read in one named
# format. Nothing here includes a higher
# folder.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClearpaceRate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerShutdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminalText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pictures.cpp)
