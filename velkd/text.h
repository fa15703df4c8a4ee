// Small text helpers of velkd: hex bytes, whole numbers, trimming. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace velkd
