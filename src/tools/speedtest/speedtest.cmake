# The speed test, its results file and its report. The file format, the
# download worker, the graph and the page need no widgets (vantrelctl uses
# them); the dialog and the options page are widgets.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpeedTestLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClearpaceArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CClearpaceHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransferThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CReportGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClearpaceReport.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CClearpaceDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COptClearpacePage.cpp)
