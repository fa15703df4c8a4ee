# The session: its object and window (the default session), the serial
# exchange through the port engine, the exchange driven on the caller's thread
# (handle sessions), the TCP client exchange, reply assembly and the options.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_options.cpp
)
