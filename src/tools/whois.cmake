# WhoIs: the reply handling, the query and its worker, the dialog and its
# options page; with the pieces the clock synchronisation shares (the TCP
# client, the server setting, the server list files and combo boxes).
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TcpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerListFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WhoIsReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WhoIsQuery.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServerCombo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWhoIsDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWhoIsPage.cpp)
