// Whole files of a bounded size: the config, the terminals file, a cards CSV.
#pragma once

#include <cstddef>
#include <string>

namespace velkd {

// Reads the file whole into text when it holds at most maxBytes; otherwise
// false with an error naming the file ("PATH: larger than N bytes", or why it
// could not be read) and text untouched. Reads in pieces, so a small file
// costs a small read whatever the bound.
bool ReadFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error);

} // namespace velkd
