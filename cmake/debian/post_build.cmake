# cpack: runs on the packages made, and mends what CPack 3.25 makes unlike Debian:
#  - a package holding a shared library gets maintainer scripts that call
#    ldconfig: they go (the library's package activates the ldconfig trigger
#    instead, its control file "triggers"); the packages named in
#    CPACK_VELK_OWN_SCRIPTS keep the scripts they bring;
#  - a debug symbols package (.ddeb) lists its files in md5sums by the absolute
#    paths of CPack's staging folder, and has no copyright or changelog: its
#    md5sums is made anew and its /usr/share/doc/<package>-dbgsym is a link to
#    the documentation of the package it belongs to (and depends on), as
#    Debian's own -dbgsym packages have it.
#  - CPack's Installed-Size is not what a package's own files take (the -dev
#    package declared 6207 KiB for 256 KiB): it is counted anew from them.
# Each such package is unpacked, mended and packed again.
find_program(_velk_dpkg_deb dpkg-deb REQUIRED)

function(velk_control_members package out)
  execute_process(COMMAND ${_velk_dpkg_deb} --ctrl-tarfile ${package} COMMAND tar -t
                  OUTPUT_VARIABLE _members RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cannot read the control files of ${package}")
  endif()
  set(${out} "${_members}" PARENT_SCOPE)
endfunction()

# The Installed-Size of a package, in KiB, as dpkg-gencontrol counts it: each
# regular file its size rounded up to whole KiB, every other entry (folder,
# link) one.
function(velk_installed_size package out)
  execute_process(COMMAND ${_velk_dpkg_deb} -c ${package} OUTPUT_VARIABLE _listing
                  RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cannot list ${package}")
  endif()
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_kib 0)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^-[^ ]* +[^ ]+ +([0-9]+) ")
      math(EXPR _kib "${_kib} + (${CMAKE_MATCH_1} + 1023) / 1024")
    elseif(NOT _line STREQUAL "")
      math(EXPR _kib "${_kib} + 1")
    endif()
  endforeach()
  set(${out} ${_kib} PARENT_SCOPE)
endfunction()

foreach(_velk_package IN LISTS CPACK_PACKAGE_FILES)
  set(_velk_debug OFF)
  if(_velk_package MATCHES "\\.ddeb$")
    set(_velk_debug ON)
  elseif(NOT _velk_package MATCHES "\\.deb$")
    continue()
  endif()
  velk_control_members(${_velk_package} _velk_control)
  velk_installed_size(${_velk_package} _velk_size)
  execute_process(COMMAND ${_velk_dpkg_deb} -f ${_velk_package} Installed-Size
                  OUTPUT_VARIABLE _velk_declared OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_velk_scripts OFF)
  if(_velk_control MATCHES "postinst|postrm")
    set(_velk_scripts ON)
  endif()
  # Packages with maintainer scripts of their own (CPACK_VELK_OWN_SCRIPTS) keep them.
  get_filename_component(_velk_file ${_velk_package} NAME)
  string(REGEX REPLACE "_.*" "" _velk_file_package "${_velk_file}")
  list(FIND CPACK_VELK_OWN_SCRIPTS "${_velk_file_package}" _velk_own)
  if(NOT _velk_own EQUAL -1)
    set(_velk_scripts OFF)
  endif()
  if(NOT _velk_debug AND NOT _velk_scripts AND _velk_declared STREQUAL _velk_size)
    continue()
  endif()
  set(_velk_tree "${_velk_package}.tree")
  file(REMOVE_RECURSE "${_velk_tree}")
  execute_process(COMMAND ${_velk_dpkg_deb} --raw-extract ${_velk_package} ${_velk_tree}
                  RESULT_VARIABLE _velk_result)
  if(NOT _velk_result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${_velk_package}")
  endif()

  # The size the package's own files take, not the whole staging folder's.
  file(READ "${_velk_tree}/DEBIAN/control" _velk_text)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${_velk_size}" _velk_text
         "${_velk_text}")
  file(WRITE "${_velk_tree}/DEBIAN/control" "${_velk_text}")

  foreach(_velk_script postinst postrm)
    if(NOT _velk_debug AND NOT _velk_scripts)
      break()
    endif()
    if(EXISTS "${_velk_tree}/DEBIAN/${_velk_script}")
      file(READ "${_velk_tree}/DEBIAN/${_velk_script}" _velk_text)
      # Only CPack's own ldconfig script goes; anything else is an error here.
      string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|[ \t\n]"
             "" _velk_rest "${_velk_text}")
      if(NOT _velk_rest STREQUAL "")
        message(FATAL_ERROR "${_velk_package}: ${_velk_script} does more than call ldconfig:\n${_velk_text}")
      endif()
      file(REMOVE "${_velk_tree}/DEBIAN/${_velk_script}")
    endif()
  endforeach()

  if(_velk_debug)
    file(STRINGS "${_velk_tree}/DEBIAN/control" _velk_name REGEX "^Package: ")
    string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" _velk_parent "${_velk_name}")
    file(MAKE_DIRECTORY "${_velk_tree}/usr/share/doc")
    file(CREATE_LINK ${_velk_parent} "${_velk_tree}/usr/share/doc/${_velk_parent}-dbgsym" SYMBOLIC)
    file(GLOB_RECURSE _velk_files LIST_DIRECTORIES false RELATIVE "${_velk_tree}" "${_velk_tree}/usr/*")
    list(SORT _velk_files)
    set(_velk_sums "")
    foreach(_velk_file IN LISTS _velk_files)
      if(NOT IS_SYMLINK "${_velk_tree}/${_velk_file}")
        file(MD5 "${_velk_tree}/${_velk_file}" _velk_sum)
        string(APPEND _velk_sums "${_velk_sum}  ${_velk_file}\n")
      endif()
    endforeach()
    file(WRITE "${_velk_tree}/DEBIAN/md5sums" "${_velk_sums}")
  endif()

  execute_process(COMMAND ${_velk_dpkg_deb} --root-owner-group -Zgzip --build ${_velk_tree} ${_velk_package}
                  OUTPUT_QUIET RESULT_VARIABLE _velk_result)
  file(REMOVE_RECURSE "${_velk_tree}")
  if(NOT _velk_result EQUAL 0)
    message(FATAL_ERROR "cannot pack ${_velk_package} again")
  endif()
endforeach()
