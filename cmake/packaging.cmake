# cpack -G DEB: one Debian package per install component (cmake/install.cmake),
# split the way Debian splits a library:
#   libvelk100-1     the shared library (named for its SONAME libVelk100.so.1)
#   libvelk100-dev   header, libVelk100.so link, pkg-config and CMake files, velk100(3)
#   velk100-tools    velk, termsim, devsim with their manual pages
#   velk100-probe    the Qt console: the only package that needs Qt
#   python3-velk100  the Python package velk100 (ctypes; architecture all)
#   velk100-doc      the README, docs/, the HTML reference, the examples
#   velk100-daemon   velkd (where built) as a hardened systemd service with its own
#                    system user, state folder and configuration (cmake/debian/daemon/)
#   *-dbgsym         the detached debug symbols of each package with programs (.ddeb)
# Every package carries /usr/share/doc/<package>/copyright and changelog.Debian.gz;
# the library's package activates the ldconfig trigger instead of calling ldconfig
# from maintainer scripts. Dependencies on the system come from dpkg-shlibdeps,
# those between the packages from the component dependencies below (exact version).
# The version is the project's with the Debian revision: 1.0.0-1.
set(CPACK_PACKAGE_NAME velk100)
set(CPACK_PACKAGE_VENDOR Velk100)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE velk100)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the library the programs link in the build tree; their
# dependency on its package is the component dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# Stripped programs and library, their debug information in -dbgsym packages.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Staged files: no run path in the packaged programs (the library is in the
# system's folder); packages made: no ldconfig maintainer scripts.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/pre_build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/post_build.cmake)

set(CPACK_COMPONENTS_ALL runtime development tools doc)
if(TARGET probe)
  list(APPEND CPACK_COMPONENTS_ALL console)
endif()
if(TARGET velkd)
  list(APPEND CPACK_COMPONENTS_ALL daemon)
endif()
if(TARGET velk100_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()

# Descriptions: a synopsis, then lines of at most 80 characters.
set(_velk_about
    "Velk100 drives card terminals (access-control, attendance and payment\n"
    "readers) over a serial line or TCP, through a library with a flat C\n"
    "interface.\n")

list(GET VELK_DEBIAN_PACKAGES 0 _velk_runtime)
string(REGEX REPLACE ".*=" "" _velk_runtime "${_velk_runtime}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_velk_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so packages built against the library depend on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
       "library to drive card terminals over a serial line or TCP\n" ${_velk_about}
       "\n"
       "This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelk100-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS velk100-doc)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
       "library to drive card terminals - development files\n" ${_velk_about}
       "\n"
       "This package holds the header velk100.h, the pkg-config and CMake package\n"
       "files and the manual page velk100(3).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velk100-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
       "command-line tool and simulators for card terminals\n" ${_velk_about}
       "\n"
       "This package holds velk, a command-line tool for every terminal command,\n"
       "and the simulators termsim (a terminal) and devsim (a wireless-serial\n"
       "module) for trying hosts without hardware.")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME velk100-probe)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION utils)
# The console loads the library at run time: no link that dpkg-shlibdeps could see.
set(CPACK_COMPONENT_CONSOLE_DEPENDS runtime)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SUGGESTS velk100-tools)
string(CONCAT CPACK_DEBIAN_CONSOLE_DESCRIPTION
       "Qt test console for card terminals\n" ${_velk_about}
       "\n"
       "This package holds Probe, a small Qt console that uses the library as a\n"
       "serial pipe: it sends hex or text and shows what comes back.")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME velk100-doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
string(CONCAT CPACK_DEBIAN_DOC_DESCRIPTION
       "library to drive card terminals - documentation\n" ${_velk_about}
       "\n"
       "This package holds the README and the documents it links, the HTML\n"
       "reference of the C interface and example hosts in C and Python.")

# Pure Python: the same package on every architecture. It loads the library by
# its SONAME at run time (no link dpkg-shlibdeps could see), and its
# declarations hold for this version of the library and later ones.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-velk100)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${_velk_runtime} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS velk100-tools)
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
       "library to drive card terminals - Python 3 package\n" ${_velk_about}
       "\n"
       "This package holds the Python module velk100: sessions of their own as\n"
       "context managers, every terminal command as a method, the frame helpers,\n"
       "the DES ciphers and the serial port list, over the shared library.")

if(TARGET velkd)
  set(_velk_daemon ${CMAKE_CURRENT_LIST_DIR}/debian/daemon)
  set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME velk100-daemon)
  set(CPACK_DEBIAN_DAEMON_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_DAEMON_DEPENDS runtime)
  # postinst creates the user with systemd-sysusers (systemd-tmpfiles is optional there).
  set(CPACK_DEBIAN_DAEMON_PACKAGE_DEPENDS "systemd | systemd-sysusers")
  set(CPACK_DEBIAN_DAEMON_PACKAGE_SUGGESTS velk100-tools)
  # The maintainer scripts do what debhelper's sysusers, tmpfiles and systemd
  # steps would: the user and state folder, the unit enabled, started, stopped.
  set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA ${_velk_daemon}/postinst ${_velk_daemon}/prerm
                                                ${_velk_daemon}/postrm ${_velk_daemon}/conffiles)
  set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # cmake/debian/post_build.cmake leaves these packages' maintainer scripts alone.
  set(CPACK_VELK_OWN_SCRIPTS velk100-daemon)
  string(CONCAT CPACK_DEBIAN_DAEMON_DESCRIPTION
         "site host service for card terminals\n" ${_velk_about}
         "\n"
         "This package holds velkd, the host service of a site: it decides at the\n"
         "door when a terminal calls in, keeps every swipe in an SQLite store, keeps\n"
         "the terminals' card lists in step and watches them. It runs as a hardened\n"
         "systemd service (velkd.service) under its own system user velk100, with\n"
         "its store in /var/lib/velk100 and its configuration in /etc/velk100.")
endif()

include(CPack)
