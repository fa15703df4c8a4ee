# The Linux backend of the OS layer: windows and queues on epoll, eventfd and
# timerfd; sockets and their poller on epoll; serial devices through termios2
# and sysfs; and the plain POSIX pieces it shares with any POSIX system
# (../posix/).
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/poller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_speed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_termios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sysfs_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../posix/local_alloc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../posix/message_box_stderr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../posix/serial_path.cpp
)
set(VELK_OS_REGULAR_FILE ${CMAKE_CURRENT_LIST_DIR}/../posix/regular_file.cpp)
