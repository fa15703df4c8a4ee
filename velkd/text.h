// Small text helpers of velkd: hex bytes, whole numbers, trimming. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkd {

// Upper-case hex, two digits a byte.
std::string ToHex(const uint8_t* bytes, size_t n);
// Hex bytes, two digits each, either case; false for anything else.
bool ParseHex(std::string_view text, std::vector<uint8_t>& out);
// A whole decimal number within [low, high].
bool ParseInt(std::string_view text, int64_t low, int64_t high, int64_t& out);
std::string_view Trim(std::string_view text);
// Splits at sep, each part trimmed.
std::vector<std::string> Split(std::string_view text, char sep);
// Calls each with the 1-based number and the trimmed text of every line that
// is neither blank nor a "#" comment, in order, until each returns false.
// False when each stopped it.
bool ForEachLine(std::string_view text,
                 const std::function<bool(size_t number, std::string_view line)>& each);

} // namespace velkd
