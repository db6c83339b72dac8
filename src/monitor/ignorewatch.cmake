# The running monitor's watch on "ipignore.dat".
target_sources(vantrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/IgnoreListWatcher.cpp)
