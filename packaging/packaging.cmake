# The menu entry; the autostart entry written by the options is the same file.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantrel.desktop DESTINATION share/applications)
