# The terminal commands of the card, light and beeper, and fingerprint
# features, and the two runners every command is built from.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/led_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finger_commands.cpp
)
