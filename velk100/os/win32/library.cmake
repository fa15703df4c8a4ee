# Velk100.dll: the library's objects with the Win32 backend, the export table
# written from the public header, and the version resource. Included from
# velk100/CMakeLists.txt when building for Windows.
set(VELK_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})

# The oldest Windows the DLL is for: Windows 7 (6.1). The system headers offer
# nothing newer, the PE header states it as the oldest system and subsystem,
# and scripts/windows_imports.py checks the import table against
# system_imports.txt, which names the same version.
set(VELK_WIN32_MINIMUM_MAJOR 6)
set(VELK_WIN32_MINIMUM_MINOR 1)
# _WIN32_WINNT in four hex digits: 0x0601.
math(EXPR _winnt "0x10000 + ${VELK_WIN32_MINIMUM_MAJOR} * 256 + ${VELK_WIN32_MINIMUM_MINOR}"
     OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x1" "0x" _winnt "${_winnt}")

add_library(velk100_obj OBJECT ${VELK_SOURCES})
target_include_directories(velk100_obj PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                              ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_compile_definitions(velk100_obj PUBLIC _WIN32_WINNT=${_winnt} WINVER=${_winnt})
target_link_libraries(velk100_obj PUBLIC ${VELK_PURE_LIBS})
# Calls stay calls: a session reaches its transport through virtual calls, and
# a tail jump through a virtual table is a target the stdcall proof
# (scripts/stdcall_proof.py) cannot follow from an export to its ret.
target_compile_options(velk100_obj PRIVATE -fno-optimize-sibling-calls)

# The export table: every export of the header by its plain name and, on
# 32-bit x86, by its decorated stdcall name too (_OpenVelk@8), both naming the
# same entry. Nothing else is exported.
include(${VELK_WIN32_DIR}/exports.cmake)
velk_export_names(${CMAKE_CURRENT_SOURCE_DIR}/include/velk100.h _names _bytes)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_decorated ON)
else()
  set(_decorated OFF)
endif()
velk_write_def(${CMAKE_CURRENT_BINARY_DIR}/Velk100.def "${_names}" "${_bytes}" ${_decorated})

# The resource's version is the project's (PROJECT_VERSION), in four parts.
foreach(_part MAJOR MINOR PATCH TWEAK)
  set(VELK_RC_${_part} ${PROJECT_VERSION_${_part}})
  if(NOT VELK_RC_${_part})
    set(VELK_RC_${_part} 0)
  endif()
endforeach()
configure_file(${VELK_WIN32_DIR}/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/version.rc @ONLY)

add_library(Velk100 SHARED $<TARGET_OBJECTS:velk100_obj> ${CMAKE_CURRENT_BINARY_DIR}/version.rc
                           ${CMAKE_CURRENT_BINARY_DIR}/Velk100.def)
set_target_properties(Velk100 PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
target_include_directories(Velk100 INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(Velk100 PRIVATE ${VELK_PURE_LIBS} ws2_32 comctl32 advapi32)
# One file: the C++ runtime and the threads library are linked in, so the DLL
# needs nothing but the system's own libraries.
target_link_options(Velk100 PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined
                    -Wl,--exclude-libs,ALL)
target_link_options(Velk100 PRIVATE
  -Wl,--major-os-version,${VELK_WIN32_MINIMUM_MAJOR},--minor-os-version,${VELK_WIN32_MINIMUM_MINOR}
  -Wl,--major-subsystem-version,${VELK_WIN32_MINIMUM_MAJOR}
  -Wl,--minor-subsystem-version,${VELK_WIN32_MINIMUM_MINOR})

# On 32-bit x86 the linker's own import library names the exports as they
# are spelled in the table; hosts compiled with the header call the decorated
# symbols (OpenVelk@8). dlltool writes an import library that maps those to
# the plain names, in place of the linker's.
if(_decorated)
  find_program(VELK_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool REQUIRED)
  velk_write_import_def(${CMAKE_CURRENT_BINARY_DIR}/Velk100.import.def "${_names}" "${_bytes}")
  add_custom_command(TARGET Velk100 POST_BUILD
    COMMAND ${VELK_DLLTOOL} -d ${CMAKE_CURRENT_BINARY_DIR}/Velk100.import.def
            -l $<TARGET_LINKER_FILE:Velk100>
    VERBATIM)
endif()

# The release archive of this architecture: velk_windows_archive (archive.cmake).
if(_decorated)
  set(_release_def ${CMAKE_CURRENT_BINARY_DIR}/Velk100.import.def)
else()
  set(_release_def ${CMAKE_CURRENT_BINARY_DIR}/Velk100.def)
endif()
set(_archive ${PROJECT_BINARY_DIR}/Velk100-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
add_custom_command(
  OUTPUT ${_archive}.zip ${_archive}-debug.zip
  COMMAND ${CMAKE_COMMAND} -DNAME=Velk100-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}
          -DOUT=${PROJECT_BINARY_DIR} -DDLL=$<TARGET_FILE:Velk100>
          -DIMPLIB=$<TARGET_LINKER_FILE:Velk100> -DDEF=${_release_def}
          -DHEADER=${CMAKE_CURRENT_SOURCE_DIR}/include/velk100.h
          -DREADME=${PROJECT_SOURCE_DIR}/README.md -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DOBJCOPY=${CMAKE_OBJCOPY} -P ${VELK_WIN32_DIR}/archive.cmake
  DEPENDS Velk100 $<TARGET_FILE:Velk100> ${CMAKE_CURRENT_SOURCE_DIR}/include/velk100.h
          ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${VELK_WIN32_DIR}/archive.cmake
  VERBATIM)
add_custom_target(velk_windows_archive DEPENDS ${_archive}.zip ${_archive}-debug.zip)
