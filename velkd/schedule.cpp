/*
 * Parses schedule text into spans, each a weekday mask and a minute range, and tests a local time
 * against those spans. Days and Clock check the two halves of each ";"-separated part.
 * ParseSchedule builds the whole schedule aside and writes out only when every part has parsed, so
 * out keeps its old value on any error.
 */
#include "schedule.h"

#include "text.h"

namespace velkd {

namespace {

const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Returns the index into kDays, 0 for Mon to 6 for Sun, or -1 for any other text; matching is
// exact, so "mon" fails.
int Day(std::string_view s) {
    for (int i = 0; i < 7; ++i)
        if (s == kDays[i]) return i;
    return -1;
}

bool Days(std::string_view text, uint8_t& days) {
    days = 0;
    for (const std::string& part : Split(text, ',')) {
        const size_t dash = part.find('-');
        const int a = Day(std::string_view(part).substr(0, dash));
        const int b = dash == std::string::npos ? a : Day(std::string_view(part).substr(dash + 1));
        if (a < 0 || b < 0) return false;
        // Walks forward from a to b, wrapping after Sunday: "Fri-Mon" gives a 4 and b 0, then d
        // takes 4, 5, 6 and 0, so days is 0x71. A single day such as "Mon" sets one bit.
        for (int d = a;; d = (d + 1) % 7) {
            days = static_cast<uint8_t>(days | 1 << d);
            if (d == b) break;
        }
    }
    return days != 0;
}

// "HH:MM", 00:00-24:00.
bool Clock(std::string_view s, int& minute) {
    int64_t h = 0, m = 0;
    if (s.size() != 5 || s[2] != ':' || !ParseInt(s.substr(0, 2), 0, 24, h) ||
        !ParseInt(s.substr(3, 2), 0, 59, m) || (h == 24 && m != 0))
        return false;
    minute = static_cast<int>(h * 60 + m);
    return true;
}

} // namespace

bool Schedule::Admits(const LocalTime& t) const {
    for (const Span& s : spans)
        if ((s.days >> t.weekday & 1) && t.minute >= s.from && t.minute < s.to) return true;
    return false;
}

bool ParseSchedule(std::string_view text, Schedule& out, std::string& why) {
    Schedule schedule;
    const std::string_view whole = Trim(text);
    if (whole == "always") {
        // All seven day bits, and the whole day from minute 0 to 1440.
        schedule.spans.push_back(Span{0x7F, 0, 1440});
    } else if (whole != "never") {
        for (const std::string& part : Split(whole, ';')) {
            const size_t space = part.find(' ');
            Span span;
            const std::string_view times =
                space == std::string::npos ? "" : Trim(std::string_view(part).substr(space + 1));
            const size_t dash = times.find('-');
            if (space == std::string::npos ||
                !Days(std::string_view(part).substr(0, space), span.days)) {
                why = "\"" + part + "\": expected days such as Mon-Fri, then HH:MM-HH:MM";
                return false;
            }
            if (dash == std::string_view::npos || !Clock(times.substr(0, dash), span.from) ||
                !Clock(times.substr(dash + 1), span.to) || span.to <= span.from) {
                why = "\"" + part + "\": expected a time of day HH:MM-HH:MM, start before end";
                return false;
            }
            schedule.spans.push_back(span);
        }
    }
    out = std::move(schedule);
    return true;
}

} // namespace velkd
