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
target_link_libraries(vantrel_core PUBLIC ${PSL_LIBRARY})
