target_sources(vantrel_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/whois.cpp)
