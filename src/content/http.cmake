# The HTTP request helper. The monitor and its tools hold only the client;
# libcurl runs in the helper program vantrel-http, one process per request, so
# that libcurl and the TLS libraries it links never stay mapped in the monitor.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InternetSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpHelperProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpHelperClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendHttpRequest.cpp)

add_executable(vantrel-http
  ${CMAKE_CURRENT_LIST_DIR}/HttpHelperMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpHelperProtocol.cpp)
target_include_directories(vantrel-http PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(vantrel-http PRIVATE Qt6::Core CURL::libcurl)
target_compile_definitions(vantrel-http PRIVATE QT_NO_KEYWORDS)
target_link_options(vantrel-http PRIVATE LINKER:--as-needed)
# Whatever links vantrel_core finds the helper beside it in the build tree.
add_dependencies(vantrel_core vantrel-http)
install(TARGETS vantrel-http RUNTIME DESTINATION libexec/vantrel)
