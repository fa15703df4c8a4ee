# The terminal's management commands: its configuration and clock, the
# records it stores (fetch, fetch again, delete) and its black and white card
# lists; each an exchange over the session's transport.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_commands.cpp
)
