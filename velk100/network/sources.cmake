list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terminal_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_exports.cpp
)
