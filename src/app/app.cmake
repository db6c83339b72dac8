# Application frame: the application object (start-up, fonts, single instance).
target_sources(vantrel_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CVantrelApp.cpp)
