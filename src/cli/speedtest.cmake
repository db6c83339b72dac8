# vantrelctl speedtest (HTTP) and vantrelctl report (draws its graph); their
# output checks need only Qt Core, so every program has them.
target_sources(vantrel_cli_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CliOutput.cpp)
target_sources(vantrel_cli_services PRIVATE ${CMAKE_CURRENT_LIST_DIR}/speedtest.cpp)
target_sources(vantrel_cli_graphics PRIVATE ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
