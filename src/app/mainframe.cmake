# The main window, its commands, the tray icon and what they stand on.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OemFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayPlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeepAlive.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMainFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Commands.cpp)
