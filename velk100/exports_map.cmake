# velk_header_exports(HEADER OUTVAR): the names of every function the header
# declares with VELK_API, in the header's order. A configure dependency.
function(velk_header_exports header outvar)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} lines REGEX "^VELK_API ")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no VELK_API declarations found in ${header}")
  endif()
  set(${outvar} ${names} PARENT_SCOPE)
endfunction()

# velk_write_exports_map(HEADER OUT): writes a linker version script that keeps
# every function the public header declares with VELK_API visible and hides
# everything else (the C++ runtime's inline and template code included).
# Rewritten at configure time; the header is a configure dependency.
function(velk_write_exports_map header out)
  velk_header_exports(${header} names)
  list(JOIN names ";\n    " body)
  file(WRITE ${out}.tmp "/* Made from velk100.h by exports_map.cmake. */\nVELK100_1 {\n  global:\n    ${body};\n  local:\n    *;\n};\n")
  # Only touch the file when it changes, so the library is not relinked needlessly.
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
endfunction()
