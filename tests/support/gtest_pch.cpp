// The translation unit that precompiles <gtest/gtest.h> for every test
// (tests/CMakeLists.txt): the header comes in through the precompiled one.
