list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_commands.cpp
)
