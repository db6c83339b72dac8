# vantrelctl speedtest (HTTP) and vantrelctl report (draws its graph).
target_sources(vantrel_cli_services PRIVATE ${CMAKE_CURRENT_LIST_DIR}/speedtest.cpp)
target_sources(vantrel_cli_graphics PRIVATE ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
