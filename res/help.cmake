# The program's HTML help: one page per help context (context-<n>.html). It lies
# in the program folder: beside the executable in the build tree, in
# share/vantrel when installed.
file(GLOB _help_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/help/*)
set(_help_out)
foreach(_f IN LISTS _help_files)
  get_filename_component(_name ${_f} NAME)
  add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help/${_name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_f} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help/${_name}
    DEPENDS ${_f} VERBATIM)
  list(APPEND _help_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help/${_name})
endforeach()
add_custom_target(vantrel_help ALL DEPENDS ${_help_out})
add_dependencies(vantrel vantrel_help)
install(FILES ${_help_files} DESTINATION share/vantrel/help)
