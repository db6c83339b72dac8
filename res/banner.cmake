# The default banner "vantrel.gif", drawn by skingen. It lies in the program
# folder (beside the executable in the build tree, share/vantrel when
# installed); a new data folder gets a copy (src/content/DefaultBanner.h).
set(_banner ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vantrel.gif)
add_custom_command(OUTPUT ${_banner}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:skingen> --banner ${_banner}
  DEPENDS skingen
  COMMENT "Drawing the default banner"
  VERBATIM)
add_custom_target(vantrel_banner ALL DEPENDS ${_banner})
add_dependencies(vantrel vantrel_banner)
install(FILES ${_banner} DESTINATION share/vantrel)
