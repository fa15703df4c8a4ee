# The OS layer: the pieces every backend shares, then the backend of the
# target system. This is the one place that chooses it: os/linux/ (with the
# plain POSIX pieces of os/posix/) or os/win32/.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/block_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipv4_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/last_error.cpp
)
if(WIN32)
  set(VELK_OS_BACKEND ${CMAKE_CURRENT_LIST_DIR}/win32)
else()
  set(VELK_OS_BACKEND ${CMAKE_CURRENT_LIST_DIR}/linux)
endif()
# Sets VELK_OS_REGULAR_FILE too: the file reader the settings loader links.
include(${VELK_OS_BACKEND}/sources.cmake)
