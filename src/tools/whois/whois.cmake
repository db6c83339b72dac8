# WhoIs: the reply handling, the query and its worker in vantrel_core; the
# dialog and its options page in vantrel_gui.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WhoIsReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WhoIsQuery.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CWhoIsDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWhoIsPage.cpp)
