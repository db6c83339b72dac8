# The options sheet and its pages (widgets); the copying of the shipped
# server lists into the data folder and the autostart entry (no widgets).
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServerListSeed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupShortcut.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WindowOnTop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COptionsSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COptGeneralPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COptProxyPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COptIgnoreIP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COptAboutPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionsCommands.cpp)
