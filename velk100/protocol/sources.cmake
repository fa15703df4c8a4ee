list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/reply_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/led_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_frame_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finger_commands.cpp
)
