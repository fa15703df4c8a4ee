# What `cmake --install` puts where (GNU directories; on Debian the library
# folder is the multiarch one, lib/x86_64-linux-gnu), by component: cpack -G DEB
# makes one package of each (cmake/packaging.cmake).
#   runtime      lib/   libVelk100.so.1.0.0, libVelk100.so.1 (the SONAME)
#   development  lib/   libVelk100.so; lib/pkgconfig/velk100.pc; lib/cmake/Velk100/
#                       (find_package(Velk100) -> Velk100::Velk100); include/velk100.h;
#                share/man/man3/velk100.3.gz and a link to it named for each export
#   tools        bin/velk, termsim, devsim; share/man/man1/ their pages
#   console      bin/probe (where built); share/man/man1/probe.1.gz
#   daemon       sbin/velkd (where built); share/man/man8/velkd.8.gz; and, only in the
#                component's installation (EXCLUDE_FROM_ALL), what makes it a system
#                service: lib/systemd/system/velkd.service, lib/sysusers.d/velk100.conf,
#                lib/tmpfiles.d/velk100.conf and /etc/velk100/ (velkd.conf, terminals)
#   python       lib/python3/dist-packages/velk100/ (VELK_PYTHON_INSTALL_DIR): the Python
#                package, its declarations made from the header (python/)
#   doc          share/doc/velk100/: README.md, LICENSE, copyright, docs/ (every document
#                the README links, beside it as in the source tree), html/ (the reference),
#                examples/
# Each package also gets its own share/doc/<package>/copyright and
# changelog.Debian.gz: those only in a component's installation (EXCLUDE_FROM_ALL).
include(CMakePackageConfigHelpers)

set(VELK_PACKAGE_MAINTAINER "Velk100 maintainers <maintainers@velk100.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(VELK_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages (VERSION-REVISION)")
include(${CMAKE_CURRENT_LIST_DIR}/docs.cmake)

# Installed programs find the library through a run path relative to
# themselves, unless the library directory is one the loader searches anyway.
# (The Debian packages leave it out: cmake/debian/pre_build.cmake.)
set(_velk_libdir_abs ${CMAKE_INSTALL_FULL_LIBDIR})
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${_velk_libdir_abs}" _velk_system_libdir)
if(_velk_system_libdir EQUAL -1)
  file(RELATIVE_PATH _velk_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(VELK_INSTALL_RPATH "$ORIGIN/${_velk_bin_to_lib}")
else()
  set(VELK_INSTALL_RPATH "")
endif()

install(TARGETS Velk100 EXPORT Velk100Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${VELK_PUBLIC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(_velk_man1 ${VELK_DOCS_DIR}/man/man1)
foreach(_velk_program velk termsim devsim probe)
  if(TARGET ${_velk_program})
    set(_velk_component tools)
    if(_velk_program STREQUAL "probe")
      set(_velk_component console)
    endif()
    set_target_properties(${_velk_program} PROPERTIES INSTALL_RPATH "${VELK_INSTALL_RPATH}")
    install(TARGETS ${_velk_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT ${_velk_component})
    if(Python3_Interpreter_FOUND)
      install(FILES ${_velk_man1}/${_velk_program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              COMPONENT ${_velk_component})
    endif()
  endif()
endforeach()

# The site service and what makes it a system service (cmake/debian/daemon/).
# The unit names /usr/sbin/velkd and /etc/velk100/velkd.conf: it is for the
# Debian package (prefix /usr), so a plain `cmake --install` leaves it and the
# files for /etc out.
if(TARGET velkd)
  set(_velk_daemon ${CMAKE_CURRENT_LIST_DIR}/debian/daemon)
  set_target_properties(velkd PROPERTIES INSTALL_RPATH "${VELK_INSTALL_RPATH}")
  install(TARGETS velkd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT daemon)
  if(Python3_Interpreter_FOUND)
    install(FILES ${VELK_DOCS_DIR}/man/man8/velkd.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
            COMPONENT daemon)
  endif()
  install(FILES ${_velk_daemon}/velkd.service DESTINATION lib/systemd/system
          COMPONENT daemon EXCLUDE_FROM_ALL)
  install(FILES ${_velk_daemon}/sysusers.conf DESTINATION lib/sysusers.d RENAME velk100.conf
          COMPONENT daemon EXCLUDE_FROM_ALL)
  install(FILES ${_velk_daemon}/tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME velk100.conf
          COMPONENT daemon EXCLUDE_FROM_ALL)
  install(FILES ${_velk_daemon}/velkd.conf ${_velk_daemon}/terminals DESTINATION /etc/velk100
          COMPONENT daemon EXCLUDE_FROM_ALL)
endif()

# pkg-config: plain absolute paths (what `pkg-config --variable=libdir` prints
# is a folder, not a climb from the .pc file), made when the files are
# installed, so they name the prefix given to `cmake --install --prefix` as
# well as the configured one. A tree unpacked elsewhere is found with
# PKG_CONFIG_SYSROOT_DIR.
install(CODE "
  cmake_path(SET VELK_PC_PREFIX NORMALIZE \"\${CMAKE_INSTALL_PREFIX}\")
  string(REGEX REPLACE \"(.)/$\" \"\\\\1\" VELK_PC_PREFIX \"\${VELK_PC_PREFIX}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/velk100.pc.in\" \"${CMAKE_BINARY_DIR}/velk100.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/velk100.pc\")
" COMPONENT development)

# CMake package: find_package(Velk100) gives the imported target Velk100::Velk100.
set(_velk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velk100)
install(EXPORT Velk100Targets NAMESPACE Velk100:: DESTINATION ${_velk_cmake_dir}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Velk100Config.cmake.in
                              ${CMAKE_BINARY_DIR}/Velk100Config.cmake
                              INSTALL_DESTINATION ${_velk_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/Velk100ConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/Velk100Config.cmake ${CMAKE_BINARY_DIR}/Velk100ConfigVersion.cmake
        DESTINATION ${_velk_cmake_dir} COMPONENT development)
if(VELK_DOCS_HTML)
  # velk100.3.gz and a link to it for every export (man OpenVelk).
  install(DIRECTORY ${VELK_DOCS_DIR}/man/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT development)
endif()

# The documentation: the README with every document it links, at the same
# relative places, so its links work where it is installed.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT doc
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.json" PATTERN "man" EXCLUDE)
if(VELK_DOCS_HTML)
  install(DIRECTORY ${VELK_DOCS_DIR}/html DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
endif()
# Scripts stay runnable as installed (./read_sn.py PORT).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT doc PATTERN win32 EXCLUDE
        PATTERN "*.py" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
# The licence in Debian's machine-readable form, where Debian looks for it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian-copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright COMPONENT doc)

# Every package's own copyright and changelog, and its lintian overrides (only in
# a component's installation). The one override: initial-upload-closes-no-bugs,
# which asks the first Debian revision to close the bug that announced the
# package to Debian; these packages are not uploaded to Debian, there is no such bug.
set(VELK_DEBIAN_PACKAGES runtime=libvelk100-${PROJECT_VERSION_MAJOR} development=libvelk100-dev
                         tools=velk100-tools console=velk100-probe doc=velk100-doc)
if(TARGET velkd)
  list(APPEND VELK_DEBIAN_PACKAGES daemon=velk100-daemon)
endif()
if(Python3_Interpreter_FOUND)
  list(APPEND VELK_DEBIAN_PACKAGES python=python3-velk100)
endif()
foreach(_velk_pair ${VELK_DEBIAN_PACKAGES})
  string(REPLACE "=" ";" _velk_pair "${_velk_pair}")
  list(GET _velk_pair 0 _velk_component)
  list(GET _velk_pair 1 _velk_package)
  if(_velk_component STREQUAL "console" AND NOT TARGET probe)
    continue()
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian-copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_velk_package}
          RENAME copyright COMPONENT ${_velk_component} EXCLUDE_FROM_ALL)
  file(WRITE ${CMAKE_BINARY_DIR}/debian/overrides/${_velk_package}
       "# Not uploaded to Debian: there is no bug announcing the package for the first\n"
       "# revision to close.\n"
       "${_velk_package}: initial-upload-closes-no-bugs\n")
  install(FILES ${CMAKE_BINARY_DIR}/debian/overrides/${_velk_package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${_velk_component} EXCLUDE_FROM_ALL)
  if(Python3_Interpreter_FOUND)
    install(FILES ${VELK_DOCS_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_velk_package}
            COMPONENT ${_velk_component} EXCLUDE_FROM_ALL)
  endif()
endforeach()
