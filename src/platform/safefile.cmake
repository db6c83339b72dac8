# Bounded, non-blocking file reads and advisory locks, used by every reader.
target_sources(vantrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SafeFile.cpp)
