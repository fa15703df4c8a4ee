# The exports: every terminal command made from the command table, and the
# handle sessions' own exports.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_exports.cpp
)
