// The terminal's clock as SetTerminalTime takes it: seven BCD bytes, century,
// year, month, day, hour, minute, second (2025-03-14 09:30:00 is
// 20 25 03 14 09 30 00). Reading "YYYY-MM-DD HH:MM:SS", checking the date is
// a real one, and writing both forms. Pure: the host's clock is read by the
// caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velk::cli {

struct ClockTime {
    int year = 2000; // 1-9999
    int month = 1;   // 1-12
    int day = 1;     // 1-28..31, as the month has
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
};

using ClockBcd = std::array<uint8_t, 7>;

// True for a real date and time of the ranges above (leap years counted).
bool ValidClock(const ClockTime& t);

// "YYYY-MM-DD HH:MM:SS" exactly (also with a T between date and time); nothing
// when the text has another form or names no real date and time.
std::optional<ClockTime> ParseClock(const std::string& text);

// "YYYY-MM-DD HH:MM:SS".
std::string ClockText(const ClockTime& t);

// The seven BCD bytes of a valid time.
ClockBcd EncodeClock(const ClockTime& t);

// The time seven BCD bytes stand for; nothing when a byte is not BCD or the
// date is not a real one.
std::optional<ClockTime> DecodeClock(const ClockBcd& bcd);

} // namespace velk::cli
