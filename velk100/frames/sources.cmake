# The pure frame code: the frame layout and its byte order, the command
# catalogue, the reply checks, the stream framing of replies and server-mode
# messages, the host frame helpers. No OS calls. The assembler and the
# frame-end test are the velk_frames library (../CMakeLists.txt).
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/reply_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_message.cpp
)
