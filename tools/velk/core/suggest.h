// "Did you mean": the known name nearest a mistyped one, for commands,
// options and setting names. Only names are ever offered; the mistyped word
// itself is never shown by this code. Pure: no I/O.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velk::cli {

// Edits (insert, delete, replace, swap two neighbours) from a to b, letters
// compared without case; counting stops past `most` (then most + 1).
size_t EditDistance(std::string_view a, std::string_view b, size_t most);

// The candidate nearest `word`, when it is near enough to be a typing slip:
// one edit for a word of up to four letters, two for a longer one, and no
// other candidate as near (a name differing in case only is nearest). "" when
// none is; a word that is a name itself gets none.
std::string Nearest(std::string_view word, std::span<const std::string_view> candidates);

// " (did you mean NAME?)" for the nearest candidate, or "".
std::string DidYouMean(std::string_view word, std::span<const std::string_view> candidates);

} // namespace velk::cli
