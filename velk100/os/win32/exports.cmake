# The export table of Velk100.dll, read from the public header: every
# declaration that starts with VELK_API, except those between "#ifndef _WIN32"
# and its "#endif" (the Linux host layer; these blocks hold no other #if).
# Every argument is one machine word, so a stdcall entry's argument bytes are
# 4 per argument on 32-bit x86.
#
# Also a script: cmake -DHEADER=velk100.h -DDECORATED=ON|OFF -P exports.cmake
# prints the names the DLL must export, one a line.

function(velk_export_names header names_var bytes_var)
  file(READ ${header} text)
  # Leave out the blocks that are not built for Windows.
  string(FIND "${text}" "#ifndef _WIN32" from)
  while(from GREATER -1)
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "#endif" to)
    if(to EQUAL -1)
      message(FATAL_ERROR "${header}: #ifndef _WIN32 without #endif")
    endif()
    string(SUBSTRING "${text}" 0 ${from} head)
    math(EXPR to "${to} + 6")
    string(SUBSTRING "${rest}" ${to} -1 rest)
    set(text "${head}${rest}")
    string(FIND "${text}" "#ifndef _WIN32" from)
  endwhile()
  # One declaration per match, up to its closing semicolon (left out: it is
  # CMake's list separator). Arguments hold no parentheses for the exports.
  string(REGEX MATCHALL "VELK_API[^;{}#]*" decls "${text}")
  set(names)
  set(bytes)
  foreach(decl ${decls})
    string(REGEX REPLACE "[\r\n\t ]+" " " decl "${decl}")
    if(NOT decl MATCHES "([A-Za-z_][A-Za-z0-9_]*) ?\\(([^()]*)\\) ?$")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(args "${CMAKE_MATCH_2}")
    string(STRIP "${args}" args)
    if(args STREQUAL "" OR args STREQUAL "void")
      set(count 0)
    else()
      string(REGEX REPLACE "[^,]" "" commas "${args}")
      string(LENGTH "${commas}" count)
      math(EXPR count "${count} + 1")
    endif()
    math(EXPR argbytes "${count} * 4")
    list(APPEND names ${name})
    list(APPEND bytes ${argbytes})
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${bytes_var} ${bytes} PARENT_SCOPE)
endfunction()

# The linker's definition file. On 32-bit x86 the compiler names a stdcall
# function OpenVelk@8; both exported names lead to it.
function(velk_write_def path names bytes decorated)
  set(out "LIBRARY Velk100.dll\nEXPORTS\n")
  foreach(name IN ZIP_LISTS names bytes)
    if(decorated)
      string(APPEND out "  ${name_0} = ${name_0}@${name_1}\n")
      string(APPEND out "  _${name_0}@${name_1} = ${name_0}@${name_1}\n")
    else()
      string(APPEND out "  ${name_0}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${out}" @ONLY)
endfunction()

# The import library's definition file on 32-bit x86: a host compiled with
# the header calls OpenVelk@8, which imports the plain name OpenVelk.
function(velk_write_import_def path names bytes)
  set(out "LIBRARY Velk100.dll\nEXPORTS\n")
  foreach(name IN ZIP_LISTS names bytes)
    string(APPEND out "  ${name_0}@${name_1} == ${name_0}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${out}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED HEADER)
  velk_export_names(${HEADER} _names _bytes)
  set(_lines)
  foreach(name IN ZIP_LISTS _names _bytes)
    list(APPEND _lines "${name_0}")
    if(DECORATED)
      list(APPEND _lines "_${name_0}@${name_1}")
    endif()
  endforeach()
  # One echo for all: a process per line takes seconds.
  list(JOIN _lines "\n" _text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_text}")
endif()
