target_sources(vantrel_cli_services PRIVATE ${CMAKE_CURRENT_LIST_DIR}/timesync.cpp)
