// A group's weekly schedule: spans separated by ";", each days and a time of
// day, for example "Mon-Fri 07:00-19:00; Sat 08:00-12:00". Days are Mon, Tue,
// Wed, Thu, Fri, Sat, Sun, a range of them (Mon-Fri, also across Sunday:
// Fri-Mon) or several with commas (Mon,Wed,Fri). A span admits from its start
// up to, not including, its end; 24:00 ends at midnight. "always" admits at
// any time, "never" at none. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkd {

// The site's local date and time of day.
struct LocalTime {
    int date = 0;    // YYYYMMDD
    int weekday = 0; // 0 Monday .. 6 Sunday
    int minute = 0;  // of the day, 0-1439
    int second = 0;  // 0-59
};

struct Span {
    uint8_t days = 0; // bit 0 Monday .. bit 6 Sunday
    int from = 0;     // minute of the day, inclusive
    int to = 0;       // minute of the day, exclusive (1440 for 24:00)
};

struct Schedule {
    std::vector<Span> spans;
    bool Admits(const LocalTime& t) const;
};

// False with why for text that is no schedule.
bool ParseSchedule(std::string_view text, Schedule& out, std::string& why);

} // namespace velkd
