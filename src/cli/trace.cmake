# vantrelctl trace and vantrelctl hops: the trace route and the hop count.
target_sources(vantrel_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/trace.cpp)
