# vantrelctl stats and vantrelctl ignore: the monitoring engine from a terminal.
# stats runs the statistics thread (SNMP, the content thread's HTTP); the
# ignore list needs only Qt Core.
target_sources(vantrel_cli_services PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stats.cpp)
target_sources(vantrel_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ignore.cpp)
