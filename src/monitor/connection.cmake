# Connection services: dial-up detection, online time, the request guard.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CDialupDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COnlineTimer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAutodialGuard.cpp)
