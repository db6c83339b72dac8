target_sources(vantrel_cli_graphics PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gif_frames.cpp)
