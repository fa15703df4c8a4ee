# The exports, every one of them: the terminal commands made from the command
# table, the sessions (the default one and handles), the port list, the TCP
# client, server mode, the host frame helpers, the ciphers and (Linux) the
# host window functions. Each checks its session through checked.h; handle
# sessions are also looked up in the registry of open handles.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_frame_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cipher_exports.cpp
)
if(NOT WIN32)
  list(APPEND VELK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_exports.cpp)
endif()
