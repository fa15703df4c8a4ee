# What `cmake --install` puts where (GNU directories):
#   lib/       libVelk100.so.1.0.0, .so.1 (SONAME), .so
#   include/   velk100.h
#   lib/pkgconfig/velk100.pc, lib/cmake/Velk100/ (find_package(Velk100) -> Velk100::Velk100)
#   bin/       velk, termsim, devsim, probe (where built)
#   share/doc/velk100/  README, reference, examples
include(CMakePackageConfigHelpers)

# Installed programs find the library through a run path relative to
# themselves, unless the library directory is one the loader searches anyway.
set(_velk_libdir_abs ${CMAKE_INSTALL_FULL_LIBDIR})
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${_velk_libdir_abs}" _velk_system_libdir)
if(_velk_system_libdir EQUAL -1)
  file(RELATIVE_PATH _velk_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(VELK_INSTALL_RPATH "$ORIGIN/${_velk_bin_to_lib}")
else()
  set(VELK_INSTALL_RPATH "")
endif()

install(TARGETS Velk100 EXPORT Velk100Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/velk100/include/velk100.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(_velk_program velk termsim devsim probe)
  if(TARGET ${_velk_program})
    set_target_properties(${_velk_program} PROPERTIES INSTALL_RPATH "${VELK_INSTALL_RPATH}")
    install(TARGETS ${_velk_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# pkg-config: paths relative to the .pc file, so an installed tree can move.
file(RELATIVE_PATH VELK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VELK_PC_TO_PREFIX "${VELK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk100.pc.in ${CMAKE_BINARY_DIR}/velk100.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velk100.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: find_package(Velk100) gives the imported target Velk100::Velk100.
set(_velk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velk100)
install(EXPORT Velk100Targets NAMESPACE Velk100:: DESTINATION ${_velk_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Velk100Config.cmake.in
                              ${CMAKE_BINARY_DIR}/Velk100Config.cmake
                              INSTALL_DESTINATION ${_velk_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Velk100ConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/Velk100Config.cmake ${CMAKE_BINARY_DIR}/Velk100ConfigVersion.cmake
        DESTINATION ${_velk_cmake_dir})

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/reference.md
              ${CMAKE_SOURCE_DIR}/docs/protocol.md ${CMAKE_SOURCE_DIR}/docs/velk.md
              ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The licence in Debian's machine-readable form, where Debian looks for it.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian-copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN win32 EXCLUDE)
