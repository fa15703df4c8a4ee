# Velk100.dll: the library's objects with the Win32 backend, the export table
# written from the public header, and the version resource. Included from
# velk100/CMakeLists.txt when building for Windows.
set(VELK_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(velk100_obj OBJECT ${VELK_SOURCES})
target_include_directories(velk100_obj PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                              ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_compile_definitions(velk100_obj PUBLIC _WIN32_WINNT=0x0601 WINVER=0x0601)
target_link_libraries(velk100_obj PUBLIC ${VELK_PURE_LIBS})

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
