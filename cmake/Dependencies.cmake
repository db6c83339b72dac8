# Every library the program needs, each failing with the Debian package that
# provides it, so a missing one names its fix.
function(vantrel_require found what package)
  if(NOT ${found})
    message(FATAL_ERROR "${what} was not found: install the Debian package '${package}' "
                        "(or run 'make deps').")
  endif()
endfunction()

find_package(Qt6 COMPONENTS Core Gui Widgets DBus Network QUIET)
vantrel_require(Qt6_FOUND "Qt 6 (Core, Gui, Widgets, DBus, Network)" "qt6-base-dev")

find_package(CURL QUIET)
vantrel_require(CURL_FOUND "libcurl" "libcurl4-openssl-dev")

find_package(JPEG QUIET)
vantrel_require(JPEG_FOUND "libjpeg" "libjpeg62-turbo-dev")

find_program(NETSNMP_CONFIG net-snmp-config)
vantrel_require(NETSNMP_CONFIG "net-snmp (net-snmp-config)" "libsnmp-dev")
find_path(NETSNMP_INCLUDE_DIR net-snmp/net-snmp-config.h)
find_library(NETSNMP_LIBRARY netsnmp)
vantrel_require(NETSNMP_LIBRARY "net-snmp library" "libsnmp-dev")
# The program loads the library itself, and only when the SNMP back end is
# chosen (monitor/CSnmpAgent.cpp), so it is not linked: the headers and the
# library's run-time name are what the build needs.
execute_process(COMMAND objdump -p "${NETSNMP_LIBRARY}" OUTPUT_VARIABLE _netsnmp_dynamic)
string(REGEX MATCH "SONAME +([^\n]+)" _netsnmp_soname "${_netsnmp_dynamic}")
set(NETSNMP_SONAME "${CMAKE_MATCH_1}")
vantrel_require(NETSNMP_SONAME "the run-time name of the net-snmp library (objdump -p)" "binutils")
add_library(NetSnmp::Headers INTERFACE IMPORTED)
set_target_properties(NetSnmp::Headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${NETSNMP_INCLUDE_DIR}")

find_package(Threads REQUIRED)
