# The Windows release archive of one architecture, a script run by the
# velk_windows_archive target (release.cmake):
#
#   NAME.zip        NAME/Velk100.dll        stripped; a .gnu_debuglink names
#                                           Velk100.dll.debug
#                   NAME/Velk100.lib        the import library
#                   NAME/Velk100.def        the definition file it is made from
#                   NAME/include/velk100.h  the public header
#                   NAME/README-Windows.txt the README's "Windows" section
#                   NAME/LICENSE.txt
#   NAME-debug.zip  NAME/Velk100.dll.debug  the DLL's debug information
#
# Arguments (-D): NAME, OUT (the folder the archives go to), DLL, IMPLIB, DEF,
# HEADER, README, LICENSE, OBJCOPY.
foreach(arg NAME OUT DLL IMPLIB DEF HEADER README LICENSE OBJCOPY)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "archive.cmake: -D${arg}= is missing")
  endif()
endforeach()

set(stage ${OUT}/archive-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/release/${NAME}/include ${stage}/debug/${NAME})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "archive.cmake: ${command} failed (${status})")
  endif()
endfunction()

# The debug information apart, the DLL without it (or its symbol table), and
# the link between them: the debug file's name and checksum.
set(debug ${stage}/debug/${NAME}/Velk100.dll.debug)
run(${OBJCOPY} --only-keep-debug ${DLL} ${debug})
run(${OBJCOPY} --strip-all ${DLL} ${stage}/Velk100.dll)
run(${CMAKE_COMMAND} -E chdir ${stage}/debug/${NAME} ${OBJCOPY}
    --add-gnu-debuglink=Velk100.dll.debug ${stage}/Velk100.dll ${stage}/release/${NAME}/Velk100.dll)

file(COPY_FILE ${IMPLIB} ${stage}/release/${NAME}/Velk100.lib)
file(COPY_FILE ${DEF} ${stage}/release/${NAME}/Velk100.def)
file(COPY_FILE ${HEADER} ${stage}/release/${NAME}/include/velk100.h)
file(COPY_FILE ${LICENSE} ${stage}/release/${NAME}/LICENSE.txt)

# The README's "## Windows" section, up to the next section.
file(READ ${README} readme)
string(FIND "${readme}" "\n## Windows\n" from)
if(from EQUAL -1)
  message(FATAL_ERROR "archive.cmake: ${README} has no \"## Windows\" section")
endif()
math(EXPR from "${from} + 1")
string(SUBSTRING "${readme}" ${from} -1 section)
string(FIND "${section}" "\n## " to)
if(to GREATER -1)
  math(EXPR to "${to} + 1")
  string(SUBSTRING "${section}" 0 ${to} section)
endif()
file(WRITE ${stage}/release/${NAME}/README-Windows.txt "${section}")

run(${CMAKE_COMMAND} -E chdir ${stage}/release ${CMAKE_COMMAND} -E tar cf ${OUT}/${NAME}.zip
    --format=zip ${NAME})
run(${CMAKE_COMMAND} -E chdir ${stage}/debug ${CMAKE_COMMAND} -E tar cf ${OUT}/${NAME}-debug.zip
    --format=zip ${NAME})
file(REMOVE_RECURSE ${stage})
message(STATUS "${OUT}/${NAME}.zip, ${OUT}/${NAME}-debug.zip")
