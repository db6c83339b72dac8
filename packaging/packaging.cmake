# What a system-wide installation holds beside the programs and the program
# folder: the menu entry, the icons (res/skin.cmake), the manual pages, the
# AppStream metadata, bash completion and the Debian documentation files.
# `make install PREFIX=...` installs this tree; `make package` turns it into a
# Debian package with CPack.
set(_pkg ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(VANTREL_APPSTREAM_ID com.orvellsoftware.vantrel)
# The date of the build's sources: SOURCE_DATE_EPOCH when set, so that two
# builds of the same tree give the same files.
string(TIMESTAMP VANTREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VANTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_PACKAGE_CONTACT "Vantrel developers <vantrel@orvellsoftware.com>" CACHE STRING
    "The maintainer named by the Debian package and its changelog")

# The menu entry; the autostart entry written by the options is the same file.
install(FILES ${_pkg}/vantrel.desktop DESTINATION share/applications)

configure_file(${_pkg}/${VANTREL_APPSTREAM_ID}.metainfo.xml
               ${_pkg_out}/${VANTREL_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg_out}/${VANTREL_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)

install(FILES ${_pkg}/vantrelctl.bash-completion
        DESTINATION share/bash-completion/completions RENAME vantrelctl)

# Manual pages and the Debian changelog are installed compressed, as Debian
# policy asks; gzip -n keeps the name and time out of the file.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(_pkg_gz)
foreach(_page vantrel vantrelctl)
  configure_file(${_pkg}/man/${_page}.1 ${_pkg_out}/${_page}.1 @ONLY)
  list(APPEND _pkg_gz ${_pkg_out}/${_page}.1)
  install(FILES ${_pkg_out}/${_page}.1.gz DESTINATION share/man/man1)
endforeach()
configure_file(${_pkg}/changelog ${_pkg_out}/changelog @ONLY)
list(APPEND _pkg_gz ${_pkg_out}/changelog)
set(_pkg_gz_out)
foreach(_f IN LISTS _pkg_gz)
  add_custom_command(OUTPUT ${_f}.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${_f} > ${_f}.gz
    DEPENDS ${_f})
  list(APPEND _pkg_gz_out ${_f}.gz)
endforeach()
add_custom_target(vantrel_package_docs ALL DEPENDS ${_pkg_gz_out})
install(FILES ${_pkg_out}/changelog.gz ${_pkg}/copyright DESTINATION share/doc/vantrel)

# Resolve every symbol at start and make the relocations read-only after it
# (the hardening Debian's own packages get).
foreach(_program vantrel vantrelctl vantrelctl-services vantrelctl-graphics vantrel-http)
  target_link_options(${_program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()

# --- the Debian package --------------------------------------------------------
# CPack packs the tree above from this build; dpkg-shlibdeps computes the
# library dependencies from the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvell Software")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.orvellsoftware.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links and reports are opened through xdg-open. Without an X display the
# monitor runs as a Wayland window, through Qt's wayland platform plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-wayland")
# The net-snmp library, libpsl and libjpeg are loaded at run time (dlopen), where
# dpkg-shlibdeps cannot see them: their packages are named here, found from
# the libraries' files.
foreach(_loaded "${NETSNMP_LIBRARY};${NETSNMP_SONAME}" "${PSL_LIBRARY};${PSL_SONAME}"
                "${JPEG_LIBRARY_FILE};${JPEG_SONAME}")
  list(GET _loaded 0 _library)
  list(GET _loaded 1 _soname)
  get_filename_component(_folder "${_library}" DIRECTORY)
  execute_process(COMMAND dpkg-query -S "${_folder}/${_soname}"
                  OUTPUT_VARIABLE _owner ERROR_QUIET)
  string(REGEX MATCH "^[^:,]+" _package "${_owner}")
  if(_package)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${_package}")
  else()
    message(WARNING "no package owns ${_folder}/${_soname}: the package will not depend on it")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small always-on-top monitor of the internet connection")
# CPack puts the summary on the Description line itself; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Vantrel shows the traffic totals, the transfer rate and a scrolling graph of
both directions, the last download speed test, the connect speed of a dial-up
link, the computer's own IP address and the host it is talking to, in one
184-pixel-wide column of skinned panels, with a tray icon whose two lights
show traffic.
.
Its tools, also available from a terminal through vantrelctl: a download
speed test with history and HTML report, trace route, WhoIs and clock
synchronisation with a Time Protocol server.")
# Only the files above: the tests, benchmarks and build tools install nothing.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
