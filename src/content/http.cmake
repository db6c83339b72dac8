# The HTTP request helper over libcurl.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InternetSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendHttpRequest.cpp)
