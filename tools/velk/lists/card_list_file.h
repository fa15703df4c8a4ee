// Black and white lists for `velk list`, without any I/O: card numbers read
// from a list file's text, and the download blocks the terminal takes, split
// into frames it accepts.
//
// A download block: the entry count (32-bit little-endian), a 32-bit field
// (sent as 0), then the entries. The terminals read an entry as the card
// number (4 bytes, little-endian) first and a flag byte last: 1 black, 2
// white. An IC entry is 5 bytes; an ID entry 14 (the 9 bytes between are 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

enum class ListKind { Ic, Id };

constexpr uint8_t kListFlagBlack = 1;
constexpr uint8_t kListFlagWhite = 2;

// What one download frame holds (the library refuses more).
constexpr size_t EntriesPerFrame(ListKind kind) {
    return kind == ListKind::Ic ? 196 : 70;
}
constexpr size_t EntryBytes(ListKind kind) {
    return kind == ListKind::Ic ? 5 : 14;
}

// A card number: decimal (0-4294967295) or hex with 0x (1-8 digits).
bool ParseCardNumber(std::string_view text, uint32_t& out);

// A list file: one card number per line; blank lines and everything from a
// '#' on are ignored, as are spaces around the number. False at the first bad
// line, with error "line N: "TEXT" is not a card number ...".
bool ParseCardList(std::string_view text, std::vector<uint32_t>& cards, std::string& error);

// The download block for count cards from cards, all with the same flag.
std::vector<uint8_t> ListBlock(ListKind kind, uint8_t flag, const uint32_t* cards, size_t count);

} // namespace velk::cli
