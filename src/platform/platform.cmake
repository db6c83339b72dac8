# The small layer over Linux facilities.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Prompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GuiPrompt.cpp)
