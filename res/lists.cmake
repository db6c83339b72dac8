# The server lists of the WhoIs and Time Sync pages ("whois.txt": public WhoIs
# servers, TCP 43; "tslist.txt": public Time Protocol servers, TCP 37). They
# lie in the program folder, beside the executable in the build tree and in
# share/vantrel when installed; the monitor copies them into its data folder
# when they are not there yet (src/options/ServerListSeed.h).
set(_list_out)
foreach(_name whois.txt tslist.txt)
  add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/lists/${_name}
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_name}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lists/${_name} VERBATIM)
  list(APPEND _list_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_name})
  install(FILES lists/${_name} DESTINATION share/vantrel)
endforeach()
add_custom_target(vantrel_server_lists ALL DEPENDS ${_list_out})
add_dependencies(vantrel vantrel_server_lists)
