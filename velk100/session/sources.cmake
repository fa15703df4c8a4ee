list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_options.cpp
)
