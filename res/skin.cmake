# The built-in skin, drawn at build time by skingen (res/skingen) from shapes
# and text, and embedded under ":/bitmaps", ":/cursors" and ":/icons".
add_executable(skingen skingen/main.cpp skingen/Quantize.cpp skingen/GifWriter.cpp)
target_link_libraries(skingen PRIVATE Qt6::Gui)
# A build tool: kept out of the program folder.
set_target_properties(skingen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(_skin_out ${CMAKE_CURRENT_BINARY_DIR}/skin)
set(_skin_names
  bitmaps/143.bmp bitmaps/146.bmp bitmaps/149.bmp bitmaps/157.bmp bitmaps/158.bmp
  bitmaps/159.bmp bitmaps/161.bmp bitmaps/165.bmp bitmaps/166.bmp bitmaps/169.bmp
  bitmaps/170.bmp bitmaps/171.bmp bitmaps/174.bmp
  cursors/148.png cursors/149.png cursors/150.png
  icons/128.png icons/156.png icons/157.png icons/158.png icons/159.png)
list(TRANSFORM _skin_names PREPEND ${_skin_out}/ OUTPUT_VARIABLE _skin_files)
add_custom_command(OUTPUT ${_skin_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:skingen> ${_skin_out}
  DEPENDS skingen
  COMMENT "Drawing the built-in skin"
  VERBATIM)
qt_add_resources(vantrel_resources vantrel_skin PREFIX "/" BASE ${_skin_out}
                 FILES ${_skin_files})
