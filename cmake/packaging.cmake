# cpack -G DEB: one Debian package with the library, header, pkg-config and
# CMake files, the velk tool, the simulators and the console. Dependencies come
# from dpkg-shlibdeps.
set(VELK_PACKAGE_MAINTAINER "Velk100 maintainers <maintainers@velk100.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME velk100)
set(CPACK_PACKAGE_VENDOR Velk100)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive card terminals over a serial line or TCP")
set(CPACK_PACKAGE_DESCRIPTION
    "Velk100 is a library with a flat C interface that lets a host application drive card\n"
    "terminals (access-control, attendance and payment readers) over a serial line or TCP.\n"
    "The package holds the library, its header, pkg-config and CMake files, the velk\n"
    "command-line tool, the terminal and device simulators and the Probe test console.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so packages built against the library depend on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
