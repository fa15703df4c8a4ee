list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_exports.cpp
)
# The serial device of the OS layer: termios here, the Win32 one in os/win32/.
if(NOT WIN32)
  list(APPEND VELK_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../os/serial_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../os/serial_speed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../os/serial_termios.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../os/serial_path.cpp
  )
endif()
