# Generated documentation, built with `all` into ${CMAKE_BINARY_DIR}/docs:
#   html/, xml/          the reference, by Doxygen from the public header's comments
#                        (docs/Doxyfile and its comment filter, as scripts/docs.sh runs it)
#   man/man1/*.1.gz      velk(1), termsim(1), devsim(1), probe(1), from the built
#                        programs' own --help (docs/man/man_from_help.py); velkd(8) too
#                        where the service is built
#   man/man3/velk100.3.gz  the library, from the reference's XML (docs/man/man_from_doxygen.py)
#   changelog.Debian.gz  the Debian packages' changelog, from CHANGELOG.md
# So the pages say what the programs and the header say: the test man_pages checks it.
# Sets VELK_PUBLIC_HEADER, VELK_RELEASE_DATE and VELK_DOCS_HTML (ON when the
# reference is built).
find_package(Python3 COMPONENTS Interpreter)
find_program(VELK_DOXYGEN doxygen)
set(VELK_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)

# The public header, wherever the library's folders put it: the include folder
# the library target gives its users.
get_target_property(_velk_includes Velk100 INTERFACE_INCLUDE_DIRECTORIES)
string(REGEX MATCH "\\$<BUILD_INTERFACE:([^>]+)>" _velk_match "${_velk_includes}")
set(VELK_PUBLIC_HEADER ${CMAKE_MATCH_1}/velk100.h)

# The newest release's date in CHANGELOG.md dates the pages (the same in every build).
file(STRINGS ${CMAKE_SOURCE_DIR}/CHANGELOG.md _velk_release
     REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - [0-9-]+" LIMIT_COUNT 1)
string(REGEX REPLACE ".* - " "" VELK_RELEASE_DATE "${_velk_release}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md)

if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: no manual pages or Debian changelog")
  set(VELK_DOCS_HTML OFF)
  return()
endif()

set(_velk_docs_outputs)

# The reference: Doxygen's HTML for the installed documentation, its XML for velk100(3).
# Warnings do not stop the build; the test "reference" (scripts/docs.sh) fails on them.
if(VELK_DOXYGEN)
  set(VELK_DOCS_HTML ON)
  file(WRITE ${VELK_DOCS_DIR}/Doxyfile.build
       "@INCLUDE = ${CMAKE_SOURCE_DIR}/docs/Doxyfile\n"
       "INPUT = docs/reference.md ${VELK_PUBLIC_HEADER}\n"
       "OUTPUT_DIRECTORY = ${VELK_DOCS_DIR}\n"
       "INPUT_FILTER = \"awk -f ${CMAKE_SOURCE_DIR}/docs/doxygen_filter.awk\"\n"
       "PROJECT_NUMBER = ${PROJECT_VERSION}\n"
       "GENERATE_XML = YES\n"
       "WARN_AS_ERROR = NO\n"
       "WARN_LOGFILE = ${VELK_DOCS_DIR}/doxygen.log\n")
  add_custom_command(
    OUTPUT ${VELK_DOCS_DIR}/html/index.html ${VELK_DOCS_DIR}/xml/index.xml
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELK_DOCS_DIR}/html ${VELK_DOCS_DIR}/xml
    COMMAND ${VELK_DOXYGEN} ${VELK_DOCS_DIR}/Doxyfile.build
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${VELK_PUBLIC_HEADER} ${CMAKE_SOURCE_DIR}/docs/reference.md ${CMAKE_SOURCE_DIR}/docs/Doxyfile
            ${CMAKE_SOURCE_DIR}/docs/doxygen_filter.awk
    COMMENT "Reference (Doxygen): docs/html, docs/xml"
    VERBATIM)
  add_custom_command(
    OUTPUT ${VELK_DOCS_DIR}/man/man3/velk100.3.gz
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/docs/man/man_from_doxygen.py
            --xml ${VELK_DOCS_DIR}/xml --version ${PROJECT_VERSION} --date ${VELK_RELEASE_DATE}
            --out ${VELK_DOCS_DIR}/man/man3/velk100.3.gz
    DEPENDS ${VELK_DOCS_DIR}/xml/index.xml ${CMAKE_SOURCE_DIR}/docs/man/man_from_doxygen.py
    COMMENT "Manual page velk100(3)"
    VERBATIM)
  list(APPEND _velk_docs_outputs ${VELK_DOCS_DIR}/html/index.html ${VELK_DOCS_DIR}/man/man3/velk100.3.gz)
else()
  set(VELK_DOCS_HTML OFF)
  message(STATUS "doxygen not found: no HTML reference or velk100(3) (scripts/setup.sh installs it)")
endif()

# velk_man_page(TARGET SUMMARY [SECTION N] [ARGS...]): TARGET(N) (default 1) from
# the program's --help; ARGS go to man_from_help.py (--commands, --part "TITLE=ARGS").
function(velk_man_page target summary)
  if(NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(M "" "SECTION" "" ${ARGN})
  if(NOT M_SECTION)
    set(M_SECTION 1)
  endif()
  set(_page ${VELK_DOCS_DIR}/man/man${M_SECTION}/${target}.${M_SECTION}.gz)
  add_custom_command(
    OUTPUT ${_page}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/docs/man/man_from_help.py
            --name ${target} --summary ${summary} --version ${PROJECT_VERSION}
            --date ${VELK_RELEASE_DATE} --out ${_page} --section ${M_SECTION}
            ${M_UNPARSED_ARGUMENTS} -- $<TARGET_FILE:${target}>
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/docs/man/man_from_help.py
    COMMENT "Manual page ${target}(1)"
    VERBATIM)
  set(_velk_docs_outputs ${_velk_docs_outputs} ${_page} PARENT_SCOPE)
endfunction()
velk_man_page(velk "drive a card terminal from the command line" --commands
              "--part=examples=help examples" "--part=environment=help environment"
              "--part=files=help files" "--part=exit status=help exit-codes")
velk_man_page(termsim "simulated card terminal on a pseudo-terminal or TCP" "--part=caller mode=--call 1 --help"
              "--part=fleet mode=--fleet 1 --help")
velk_man_page(devsim "simulated wireless-serial module on a pseudo-terminal")
velk_man_page(probe "the Velk100 test console (Qt)")
velk_man_page(velkd "the site's host service for card terminals" SECTION 8)

add_custom_command(
  OUTPUT ${VELK_DOCS_DIR}/changelog.Debian.gz
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/debian/changelog.py
          ${CMAKE_SOURCE_DIR}/CHANGELOG.md velk100 ${VELK_DEBIAN_REVISION} ${VELK_PACKAGE_MAINTAINER}
          ${VELK_DOCS_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/debian/changelog.py
  COMMENT "Debian changelog from CHANGELOG.md"
  VERBATIM)
list(APPEND _velk_docs_outputs ${VELK_DOCS_DIR}/changelog.Debian.gz)

add_custom_target(velk_docs ALL DEPENDS ${_velk_docs_outputs})
