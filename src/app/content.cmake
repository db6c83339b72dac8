# The main window's side of the content thread.
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainFrameContent.cpp)
