# vantrelctl speedtest and vantrelctl report.
target_sources(vantrel_cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CliOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speedtest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
