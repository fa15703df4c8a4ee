# The card sequences and their exports; the pure layouts are the velk_cards
# library (CMakeLists.txt here), which the terminal simulator shares.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/session_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_issuing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/purse_cards.cpp
)
