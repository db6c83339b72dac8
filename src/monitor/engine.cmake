# Monitoring engine: MIB-II back ends, counters, website detection, ignore
# list, statistics thread.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MonitorLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IpAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetlinkParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetlinkSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CountedLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWsControlQuery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpActivity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSnmpAgent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MibProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CounterTotals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CIpIgnoreList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostResolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BusiestConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CNetProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CStatThread.h
  ${CMAKE_CURRENT_LIST_DIR}/CStatThread.cpp)
# The net-snmp library is loaded by its run-time name when first needed.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/CSnmpAgent.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_NETSNMP_SONAME=\"${NETSNMP_SONAME}\"")
