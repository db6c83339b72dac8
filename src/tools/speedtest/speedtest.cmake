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

# libjpeg encodes the report's graph. Loaded by its run-time name when the
# first report is made (CReportGraph.cpp), not linked: the headers and the
# run-time name are what the build needs.
target_include_directories(vantrel_core PRIVATE ${JPEG_INCLUDE_DIRS})
list(GET JPEG_LIBRARIES 0 _jpeg_library)
execute_process(COMMAND objdump -p "${_jpeg_library}" OUTPUT_VARIABLE _jpeg_dynamic)
string(REGEX MATCH "SONAME +([^\n]+)" _jpeg_soname "${_jpeg_dynamic}")
# In the cache: packaging/packaging.cmake names its package in Depends.
set(JPEG_SONAME "${CMAKE_MATCH_1}" CACHE INTERNAL "run-time name of libjpeg")
set(JPEG_LIBRARY_FILE "${_jpeg_library}" CACHE INTERNAL "libjpeg's library file")
vantrel_require(JPEG_SONAME "the run-time name of libjpeg (objdump -p)" "binutils")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/CReportGraph.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_JPEG_SONAME=\"${JPEG_SONAME}\"")
