/*
 * Turns list-file text into card numbers, and card numbers into download blocks. ParseCardList
 * walks the text one line at a time. It cuts each line at '#', trims it and hands what is left to
 * ParseCardNumber. ListBlock then lays a run of those numbers out as an 8-byte header followed by
 * fixed-size entries, each ending in the flag byte.
 */
#include "lists/card_list_file.h"

#include "core/hex_digit.h"

namespace velk::cli {

namespace {

// Writes v little-endian: 0x4D3C2B1A becomes the bytes 1A 2B 3C 4D.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

} // namespace

bool ParseCardNumber(std::string_view text, uint32_t& out) {
    uint64_t v = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        // Hex takes 1 to 8 digits after 0x, so v never exceeds 32 bits. A bare "0x" fails the size
        // check above, falls to the decimal branch and is refused there at the 'x'.
        if (digits.size() > 8) return false;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v << 4 | static_cast<uint64_t>(d);
        }
    } else {
        // Ten digits can still exceed 32 bits (9999999999), hence the range check after the loop;
        // v is 64-bit, so it cannot overflow first.
        if (text.empty() || text.size() > 10) return false;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        if (v > UINT32_MAX) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

bool ParseCardList(std::string_view text, std::vector<uint32_t>& cards, std::string& error) {
    cards.clear();
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        uint32_t card = 0;
        if (!ParseCardNumber(line, card)) {
            const std::string shown(line.substr(0, 40));
            error = "line " + std::to_string(lineNumber) + ": \"" + shown +
                    "\" is not a card number (decimal, or hex with 0x, up to 32 bits)";
            return false;
        }
        cards.push_back(card);
    }
    return true;
}

std::vector<uint8_t> ListBlock(ListKind kind, uint8_t flag, const uint32_t* cards, size_t count) {
    const size_t entryBytes = EntryBytes(kind);
    // The header is 8 bytes: the count in bytes 0-3 and bytes 4-7 left zero. For IC, entry i
    // starts at 8 + 5i, so three cards make a 23-byte block.
    std::vector<uint8_t> block(8 + entryBytes * count, 0);
    PutLe32(block.data(), static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* entry = block.data() + 8 + i * entryBytes;
        PutLe32(entry, cards[i]);
        entry[entryBytes - 1] = flag;
    }
    return block;
}

} // namespace velk::cli
