list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terminal_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_exports.cpp
)
