# Server mode: the listening socket, its event loop and the message registry
# that binds the host's answers to the messages they answer, and the work
# of each server-mode export.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/message_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_mode.cpp
)
