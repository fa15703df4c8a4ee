# cpack: runs on the staged files before the packages are made. The packaged
# programs lose their run path: the packages put the library in the system's
# library folder, where the loader finds it anyway (and Debian wants no run path).
# Staged files are in <temporary folder>/<component>/usr/... (one folder per package).
file(GLOB _velk_staged LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}/*${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*"
     "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(_velk_file IN LISTS _velk_staged)
  if(NOT IS_SYMLINK "${_velk_file}")
    file(READ "${_velk_file}" _velk_magic LIMIT 4 HEX)
    if(_velk_magic STREQUAL "7f454c46")
      file(RPATH_REMOVE FILE "${_velk_file}")
    endif()
  endif()
endforeach()
