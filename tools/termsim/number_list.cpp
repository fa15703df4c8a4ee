/*
 * Parses command-line number lists by splitting the text on commas and reading each item with
 * ParseRange. The values of each item are marked in a bitmap over low..high, which is then read
 * out in ascending order, so duplicates and overlaps collapse; for example, "3,10,20-22,21" gives
 * 3 10 20 21 22.
 */
#include "number_list.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace velk::termsim {

namespace {

// A decimal number at text, within low..high; end is set behind it.
bool Number(const char* text, long low, long high, long& out, const char*& end) {
    if (*text < '0' || *text > '9') return false; // no sign, no spaces
    char* stop = nullptr;
    // strtol reports overflow only through errno (ERANGE), so errno is cleared first.
    errno = 0;
    const long v = std::strtol(text, &stop, 10);
    if (errno != 0 || v < low || v > high) return false;
    out = v;
    end = stop;
    return true;
}

} // namespace

bool ParseRange(const char* text, long low, long high, long& first, long& last) {
    const char* p = text;
    if (!Number(p, low, high, first, p)) return false;
    last = first;
    // A dash must be followed by a digit, so "5-" fails; "5-3" fails the first <= last test.
    if (*p == '-' && !Number(p + 1, low, high, last, p)) return false;
    return *p == '\0' && first <= last;
}

bool ParseNumberList(const char* text, long low, long high, std::vector<long>& out) {
    out.clear();
    // Caps the bitmap at 65536 entries; an inverted bound fails here too.
    if (high < low || high - low >= 65536) return false;
    std::vector<bool> in(static_cast<size_t>(high - low + 1));
    const std::string all = text;
    size_t at = 0;
    for (;;) {
        const size_t comma = all.find(',', at);
        // When no comma is left, npos as the count takes the rest of the text. An empty text, or
        // an empty item as in "3,,4", then fails in ParseRange.
        const std::string item = all.substr(at, comma == std::string::npos ? comma : comma - at);
        long first = 0;
        long last = 0;
        if (!ParseRange(item.c_str(), low, high, first, last)) return false;
        for (long v = first; v <= last; ++v)
            in[static_cast<size_t>(v - low)] = true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    for (size_t i = 0; i < in.size(); ++i)
        if (in[i]) out.push_back(low + static_cast<long>(i));
    return true;
}

} // namespace velk::termsim
