# The session: its object and window, its link per transport (the port
# engine's serial line, the serial line driven on the caller's thread, the TCP
# client connection), reply assembly, what goes on to the host, the options.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_serial_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_serial_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_delivery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_options.cpp
)
