# Trace route and hop count: the probe, its sockets, the walk and its thread
# in vantrel_core; the dialog in vantrel_gui.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TraceLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TraceAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IcmpMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EchoProber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TraceRoute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHopThread.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CTraceRouteDlg.cpp)
