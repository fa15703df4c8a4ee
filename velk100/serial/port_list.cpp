/*
 * Sorts port names in natural order, joins them with commas, and copies the list into a caller's
 * buffer or trims it there; WholeNamesWithin cuts only at commas, so no name is split.
 */
#include "serial/port_list.h"

#include <algorithm>
#include <cstring>

namespace velk {

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ie = i;
            size_t je = j;
            while (ie < a.size() && IsDigit(a[ie]))
                ++ie;
            while (je < b.size() && IsDigit(b[je]))
                ++je;
            // Compare the runs as numbers: skip leading zeros, then the
            // longer run is larger, then digit by digit.
            size_t is = i;
            size_t js = j;
            // The last digit of a run is kept, so a run of zeros compares as "0", and "ttyS02" and
            // "ttyS2" tie on this run.
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            // More digits mean a larger number: the "10" of ttyS10 has two and beats the "2".
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // When one string has run out, the one with fewer characters left sorts first.
    return a.size() - i < b.size() - j;
}

std::string JoinPortList(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), NaturalLess);
    std::string list;
    for (const std::string& n : names) {
        if (!list.empty()) list += ',';
        list += n;
    }
    return list;
}

size_t CopyPortList(const std::string& list, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        // A 12-byte list into size 8 copies 7 bytes plus the zero and still returns 12.
        const size_t n = std::min(list.size(), size - 1);
        std::memcpy(buffer, list.data(), n);
        buffer[n] = '\0';
    }
    return list.size();
}

std::string WholeNamesWithin(const std::string& list, size_t limit) {
    if (limit == 0) return {};
    if (list.size() < limit) return list;
    // The cut falls inside or right after a name: keep the names before the
    // last comma that fits.
    const size_t comma = list.rfind(',', limit - 1);
    // "COM1,COM2" with limit 7 finds the comma at 4 and keeps "COM1" (5 bytes with its zero).
    return comma == std::string::npos ? std::string() : list.substr(0, comma);
}

} // namespace velk
