# DES and triple DES over byte blocks, with their tables and key schedule:
# pure code, no OS calls and no session (api/cipher_exports.cpp is its door).
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/des_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des_key_schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des_cipher.cpp
)
# The rounds interleave several blocks through scalar table look-ups; the
# vectoriser would turn them into slow element-by-element gathers.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/des_cipher.cpp
  PROPERTIES COMPILE_OPTIONS -fno-tree-vectorize)
