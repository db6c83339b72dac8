# Shared by every layer: the strings table, the settings store, the font rules
# and the content server's address. Nothing here includes a higher folder.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontRules.cpp)
