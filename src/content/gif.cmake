# The GIF decoder and composition (no widgets) and the banner's windows.
target_sources(vantrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GifDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GifAnimator.cpp)
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CGifWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CBannerWnd.cpp)
