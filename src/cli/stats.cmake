# vantrelctl stats and vantrelctl ignore: the monitoring engine from a terminal.
target_sources(vantrel_cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ignore.cpp)
