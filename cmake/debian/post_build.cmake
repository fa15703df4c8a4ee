# cpack: runs on the packages made. CPack gives a package holding a shared
# library maintainer scripts that call ldconfig; the library's package
# activates the ldconfig trigger instead (its control file "triggers"), so the
# scripts go: each such package is unpacked, left without them and packed again.
find_program(_velk_dpkg_deb dpkg-deb REQUIRED)
foreach(_velk_package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _velk_package MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND ${_velk_dpkg_deb} --ctrl-tarfile ${_velk_package}
                  COMMAND tar -t OUTPUT_VARIABLE _velk_control RESULT_VARIABLE _velk_result)
  if(NOT _velk_result EQUAL 0)
    message(FATAL_ERROR "cannot read the control files of ${_velk_package}")
  endif()
  if(NOT _velk_control MATCHES "postinst|postrm")
    continue()
  endif()
  set(_velk_tree "${_velk_package}.tree")
  file(REMOVE_RECURSE "${_velk_tree}")
  execute_process(COMMAND ${_velk_dpkg_deb} --raw-extract ${_velk_package} ${_velk_tree}
                  RESULT_VARIABLE _velk_result)
  if(NOT _velk_result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${_velk_package}")
  endif()
  foreach(_velk_script postinst postrm)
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
  execute_process(COMMAND ${_velk_dpkg_deb} --root-owner-group -Zxz --build ${_velk_tree} ${_velk_package}
                  OUTPUT_QUIET RESULT_VARIABLE _velk_result)
  file(REMOVE_RECURSE "${_velk_tree}")
  if(NOT _velk_result EQUAL 0)
    message(FATAL_ERROR "cannot pack ${_velk_package} again")
  endif()
endforeach()
