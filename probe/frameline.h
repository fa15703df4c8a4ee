// The one-line forms in which the displays show a console frame
// (55 AA | device id | 16-bit length, high byte first | data).
#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace probe {

// Hex form: every byte as "%02X ", the fields set apart by runs of spaces,
// no space after the last byte.
QString HexFrameLine(std::span<const uint8_t> frame);

// Text form: header and device id in hex, the length in decimal, the
// separator U+3000, five spaces, U+3000, then the data bytes as characters:
// 0x0D as "\r", 0x0A as "\n", 0x00 as "\0", any other byte as the Latin-1
// character of that code. Header bytes missing from a short frame read as 0.
QString TextFrameLine(std::span<const uint8_t> frame);

inline QString FrameLine(std::span<const uint8_t> frame, bool hex) {
    return hex ? HexFrameLine(frame) : TextFrameLine(frame);
}

// The data bytes of a frame as the text form shows them.
QString DataAsText(std::span<const uint8_t> data);

} // namespace probe
