# WhoIs: the reply handling, the query and its worker in vantrel_core; the
# dialog and its options page in vantrel_gui.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WhoIsReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WhoIsQuery.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CWhoIsDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWhoIsPage.cpp)

# The Public Suffix List, through libpsl, finds the registrable domain that
# WhoIs asks about; the list itself comes from the publicsuffix package
# (libpsl falls back on the copy built into it).
find_path(PSL_INCLUDE_DIR libpsl.h)
find_library(PSL_LIBRARY psl)
vantrel_require(PSL_LIBRARY "libpsl" "libpsl-dev")
target_include_directories(vantrel_core PRIVATE ${PSL_INCLUDE_DIR})
# Loaded by its run-time name on the first WhoIs (WhoIsReply.cpp), not linked.
execute_process(COMMAND objdump -p "${PSL_LIBRARY}" OUTPUT_VARIABLE _psl_dynamic)
string(REGEX MATCH "SONAME +([^\n]+)" _psl_soname "${_psl_dynamic}")
# In the cache: packaging/packaging.cmake names its package in Depends.
set(PSL_SONAME "${CMAKE_MATCH_1}" CACHE INTERNAL "run-time name of libpsl")
vantrel_require(PSL_SONAME "the run-time name of libpsl (objdump -p)" "binutils")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/WhoIsReply.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_PSL_SONAME=\"${PSL_SONAME}\"")
