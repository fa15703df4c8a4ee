/*
 * Parses the values shared by termsim's modes and the options of the line. ParseNumber uses strtol
 * with base 0, so decimal, 0x hex and leading-zero octal are all accepted, while trailing text,
 * overflow and out-of-range values are refused. WithLineOptions appends the four line options and
 * the terminator to a mode's getopt_long table. TakeLineOption then stores the values for the
 * codes getopt_long returns; on a bad value it prints the BadValue message and leaves the field
 * unchanged.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace velk::termsim {

// The colons mark that each short option takes an argument. The letters match the codes
// WithLineOptions gives the long forms.
const char* const kLineShortOptions = "a:d:b:u:";

bool ParseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    // errno catches overflow, end == text catches empty or non-numeric text, and *end catches
    // trailing characters such as "12x". For example, "0x10" gives 16.
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

bool ParseNumber(const char* text, long low, long high, int& out) {
    long v = 0;
    if (!ParseNumber(text, low, high, v)) return false;
    // The narrowing keeps the value only while the caller's low..high range fits in an int.
    out = static_cast<int>(v);
    return true;
}

bool ParseHexBytes(const char* text, std::vector<uint8_t>& out) {
    out.clear();
    std::string digits;
    for (const char* p = text; *p; ++p) {
        // Separators are dropped before the digits are paired, so "0A:1b 2C" gives 0A 1B 2C, and
        // "0 A" gives the single byte 0A.
        if (*p == ' ' || *p == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        digits += *p;
    }
    // An odd number of digits is refused. Text with no digits succeeds and gives no bytes.
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

int BadValue(const char* option) {
    std::fprintf(stderr, "termsim: bad value for %s\n", option);
    return 2;
}

std::vector<option> WithLineOptions(std::vector<option> own) {
    own.push_back({"address", required_argument, nullptr, 'a'});
    own.push_back({"device", required_argument, nullptr, 'd'});
    own.push_back({"baud", required_argument, nullptr, 'b'});
    own.push_back({"uid", required_argument, nullptr, 'u'});
    // The all-null entry ends the table for getopt_long and must come last, so own must not
    // already hold one.
    own.push_back({nullptr, 0, nullptr, 0});
    return own;
}

bool TakeLineOption(int code, const char* arg, SimulatorOptions& out, bool& bad) {
    long value = 0;
    bad = false;
    // The lambda sets bad and prints the message itself. Each case changes its field only when the
    // lambda returns true.
    const auto number = [&](const char* option, long low, long high) {
        bad = !ParseNumber(arg, low, high, value);
        if (bad) BadValue(option);
        return !bad;
    };
    std::vector<uint8_t> bytes;
    switch (code) {
    case 'a':
        // True is returned even for a bad value, because the code was a line option. The caller
        // learns of the bad value only through bad.
        if (number("--address", 0, 0xFFFF)) out.address = static_cast<uint16_t>(value);
        return true;
    case 'd':
        // The device is stored as given, without any check.
        out.device = arg;
        return true;
    case 'b':
        if (number("--baud", 1, 4000000)) out.baud = static_cast<int>(value);
        return true;
    case 'u':
        // The uid must have exactly out.uid.size() bytes; otherwise the previous uid stays.
        bad = !ParseHexBytes(arg, bytes) || bytes.size() != out.uid.size();
        if (bad)
            BadValue("--uid");
        else
            std::copy(bytes.begin(), bytes.end(), out.uid.begin());
        return true;
    default:
        return false;
    }
}

} // namespace velk::termsim
