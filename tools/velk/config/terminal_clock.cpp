/*
 * Converts a terminal clock between text, ClockTime fields and seven BCD bytes. Both parsers end
 * on ValidClock, so any time they return is a real calendar date.
 */
#include "config/terminal_clock.h"

#include <cstdio>

namespace velk::cli {

namespace {

int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not; month must be 1-12, which
    // ValidClock checks before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// count decimal digits at text[at...] as a number; false when one is not a digit.
bool Digits(const std::string& text, size_t at, size_t count, int& out) {
    // No bounds check: ParseClock has already checked that the text is 19 bytes long.
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

uint8_t Bcd(int value) {
    // value must be 0-99; Bcd(25) is 0x25, so 2025 encodes as 0x20 0x25.
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

bool FromBcd(uint8_t b, int& out) {
    // A nibble above 9, as in 0x3A, is not a BCD digit, so the byte fails.
    if ((b >> 4) > 9 || (b & 15) > 9) return false;
    out = (b >> 4) * 10 + (b & 15);
    return true;
}

} // namespace

bool ValidClock(const ClockTime& t) {
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysIn(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::optional<ClockTime> ParseClock(const std::string& text) {
    // YYYY-MM-DD HH:MM:SS
    // 0123456789012345678
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    ClockTime t;
    // A well-formed but unreal date such as 2023-02-29 passes every digit read and fails only in
    // ValidClock.
    if (!Digits(text, 0, 4, t.year) || !Digits(text, 5, 2, t.month) || !Digits(text, 8, 2, t.day) ||
        !Digits(text, 11, 2, t.hour) || !Digits(text, 14, 2, t.minute) ||
        !Digits(text, 17, 2, t.second) || !ValidClock(t))
        return std::nullopt;
    return t;
}

std::string ClockText(const ClockTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

ClockBcd EncodeClock(const ClockTime& t) {
    return {Bcd(t.year / 100), Bcd(t.year % 100), Bcd(t.month), Bcd(t.day),
            Bcd(t.hour),       Bcd(t.minute),     Bcd(t.second)};
}

std::optional<ClockTime> DecodeClock(const ClockBcd& bcd) {
    int century = 0;
    int year = 0;
    ClockTime t;
    if (!FromBcd(bcd[0], century) || !FromBcd(bcd[1], year) || !FromBcd(bcd[2], t.month) ||
        !FromBcd(bcd[3], t.day) || !FromBcd(bcd[4], t.hour) || !FromBcd(bcd[5], t.minute) ||
        !FromBcd(bcd[6], t.second))
        return std::nullopt;
    // Century 20 and year 25 give 2025; 00 00 gives year 0, which ValidClock rejects.
    t.year = century * 100 + year;
    if (!ValidClock(t)) return std::nullopt;
    return t;
}

} // namespace velk::cli
