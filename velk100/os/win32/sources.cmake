# The Win32 backend of the OS layer (chosen by ../sources.cmake when building
# for Windows).
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_alloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_ports.cpp
)
set(VELK_OS_REGULAR_FILE ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp)
