// Conversions between bytes and hex text used by the send panel and the
// receive handler.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// Each byte as two uppercase hex digits, high nibble first, no separator.
std::string BytesToHexStr(std::span<const uint8_t> bytes);

// Takes the text two characters at a time and appends one byte per complete
// pair to `out`. A character c (as a signed 8-bit value) counts c - 55 for
// 'A'..'Z', c - 87 for 'a'..'z' and c - 48 otherwise; the byte is
// (16 * first + second) modulo 256. Nothing is validated. Returns false when
// the text has an odd number of characters (the range error): the bytes of
// the complete pairs have been appended by then.
bool HexStrToBytes(std::string_view text, std::vector<uint8_t>& out);

} // namespace probe
