# Build speed: what makes a build quicker without changing what it builds.
#
# lld links a test in about half the time of the default linker. Programs
# (the tests among them) of unoptimised (Debug) builds only: the CI's
# sanitizer builds and the fuzz build. Shared libraries keep the default
# linker, whose dynamic symbol table the library's export test knows (lld
# leaves out the version node's own symbol), and a release build (the
# packages) links as before. VELK_LLD=OFF keeps the default linker.
option(VELK_LLD "Link the programs of Debug builds with lld when the compiler takes it" ON)
if(VELK_LLD AND NOT WIN32)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VELK_HAVE_LLD)
  if(VELK_HAVE_LLD)
    add_link_options(
      "$<$<AND:$<CONFIG:Debug>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-fuse-ld=lld>")
  endif()
endif()

# Precompiled headers: <gtest/gtest.h> once for every GoogleTest target
# (tests/CMakeLists.txt). ccache cannot cache a compile that uses a
# precompiled header (without settings of its own), and a warm cache is
# quicker still: off by default when ccache launches the compiler.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(_velk_pch_default OFF)
else()
  set(_velk_pch_default ON)
endif()
option(VELK_PCH "Precompile the headers every test includes" ${_velk_pch_default})
