# What WhoIs and the clock synchronisation share: the TCP client, the server
# setting ("host" or "host:port"), the server list files and their combo boxes.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TcpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerListFile.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServerCombo.cpp)
