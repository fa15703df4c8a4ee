/*
 * Holds the text helpers velkd uses to read files and to write records: hex in both directions,
 * bounded decimal numbers, trimming, splitting and line-by-line walking. Each function works only
 * on the text given, with no I/O.
 */
#include "text.h"

#include <charconv>

namespace velkd {

std::string ToHex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: bytes 0x0A 0xFF give "0AFF".
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

namespace {
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

bool ParseHex(std::string_view text, std::vector<uint8_t>& out) {
    // Odd lengths are refused. An empty text gives true and an empty out; on failure out is left
    // unchanged.
    if (text.size() % 2 != 0) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = Nibble(text[i]), lo = Nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    out = std::move(bytes);
    return true;
}

bool ParseInt(std::string_view text, int64_t low, int64_t high, int64_t& out) {
    int64_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so "12x", " 12" and "+12" fail, while "-5" parses. A value
    // too large for int64 fails through ec.
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || v < low || v > high)
        return false;
    out = v;
    return true;
}

std::string_view Trim(std::string_view text) {
    // Only spaces, tabs and carriage returns are trimmed; an all-blank text gives an empty view.
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const size_t e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

std::vector<std::string> Split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(sep, at);
        // An empty text gives one empty part, and empty parts are kept: "a, b,," with ',' gives
        // "a", "b", "" and "".
        parts.emplace_back(Trim(text.substr(at, end == std::string_view::npos ? end : end - at)));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return parts;
}

bool ForEachLine(std::string_view text,
                 const std::function<bool(size_t number, std::string_view line)>& each) {
    size_t number = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(at, end - at));
        // A final newline ends the loop without a further empty line; a "\r" from CRLF endings is
        // removed by Trim.
        at = end + 1;
        ++number;
        // "#" counts only as the first character after trimming; a "#" later in the line stays in
        // the line.
        if (line.empty() || line[0] == '#') continue;
        if (!each(number, line)) return false;
    }
    return true;
}

} // namespace velkd
