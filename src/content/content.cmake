# The content thread: the server protocol, the thread, the start-up messages
# and their dialog, the default banner of a new data folder.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContentProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatFileThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageReporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DefaultBanner.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMessageDlg.cpp)
