# The built-in skin, drawn at build time by skingen (res/skingen) from shapes
# and text, and embedded under ":/bitmaps", ":/cursors" and ":/icons".
add_executable(skingen skingen/main.cpp skingen/Quantize.cpp skingen/GifWriter.cpp
  skingen/HicolorIcons.cpp)
target_link_libraries(skingen PRIVATE Qt6::Gui)
# A build tool: kept out of the program folder.
set_target_properties(skingen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(_skin_out ${CMAKE_CURRENT_BINARY_DIR}/skin)
set(_skin_names
  bitmaps/143.bmp bitmaps/146.bmp bitmaps/149.bmp bitmaps/157.bmp bitmaps/158.bmp
  bitmaps/159.bmp bitmaps/161.bmp bitmaps/165.bmp bitmaps/166.bmp bitmaps/169.bmp
  bitmaps/170.bmp bitmaps/171.bmp bitmaps/174.bmp
  cursors/148.bmp cursors/149.bmp cursors/150.bmp
  icons/128.bmp icons/156.bmp icons/157.bmp icons/158.bmp icons/159.bmp)
list(TRANSFORM _skin_names PREPEND ${_skin_out}/ OUTPUT_VARIABLE _skin_files)
# The program icon in the hicolor theme (the sizes of skingen/HicolorIcons.h),
# for the menu entry; installed, not embedded.
set(_hicolor_files)
foreach(_size 16 22 24 32 48 64 128 256)
  set(_icon ${_skin_out}/hicolor/${_size}x${_size}/apps/vantrel.png)
  list(APPEND _hicolor_files ${_icon})
  install(FILES ${_icon} DESTINATION share/icons/hicolor/${_size}x${_size}/apps)
endforeach()
add_custom_command(OUTPUT ${_skin_files} ${_hicolor_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:skingen> ${_skin_out}
  DEPENDS skingen
  COMMENT "Drawing the built-in skin"
  VERBATIM)
# Packed with zlib, not rcc's default zstd: read at every start, and the
# program maps zlib anyway (Qt links it), while unpacking zstd would bring in
# about 150 KiB of libzstd's pages; stored unpacked they would make the
# program's own pages that much larger instead.
qt_add_resources(vantrel_resources vantrel_skin PREFIX "/" BASE ${_skin_out}
                 FILES ${_skin_files} OPTIONS --compress-algo zlib)
# One target owns the drawing, so a parallel build never runs skingen twice
# into the same folder; the resources wait for it.
add_custom_target(vantrel_skin_drawn ALL DEPENDS ${_skin_files} ${_hicolor_files})
add_dependencies(vantrel_resources vantrel_skin_drawn)
