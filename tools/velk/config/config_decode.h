// What `velk config show` makes of the blocks the terminal gives back. The
// 64-byte identity block of GetTerminalSN starts with the 8-byte serial
// number that SetTerminalSN writes; behind it a terminal puts text of its own
// (a model name), zero bytes after. The parameter block's layout belongs to
// the terminal: it is shown as bytes. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::cli {

constexpr size_t kIdentityBytes = 64;
constexpr size_t kSerialBytes = 8;

// Bytes as text: all printable ASCII once the zero bytes at the end are cut
// off, shown as that text; otherwise as hex (of the bytes before those zeros);
// "" when all are zero.
std::string TextOrHex(const uint8_t* bytes, size_t count);

struct TerminalIdentity {
    std::string serial; // bytes 0-7
    std::string model;  // bytes 8-63, up to the first zero byte
};
TerminalIdentity DecodeIdentity(const uint8_t (&block)[kIdentityBytes]);

// "01 00 03": hex bytes with a space between them.
std::string SpacedHex(const uint8_t* bytes, size_t count);

} // namespace velk::cli
