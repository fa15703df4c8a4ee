// The decision at the door, from a snapshot of the store: the card is known,
// not blocked, inside its validity, and its group admits it at this terminal
// at the site's local time. Pure: the snapshot and the time are given.
#pragma once

#include "schedule.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkd {

struct CardRule {
    std::string group;
    int validFrom = 0; // YYYYMMDD, inclusive; 0: no bound
    int validTo = 0;   // YYYYMMDD, inclusive; 0: no bound
    bool blocked = false;
};

struct GroupRule {
    Schedule schedule;
    std::vector<std::string> terminals; // serial numbers; empty: every terminal
    bool AtTerminal(std::string_view serial) const;
};

struct Snapshot {
    std::unordered_map<std::string, CardRule> cards; // by card number, 8 hex digits
    std::unordered_map<std::string, GroupRule> groups;
};

struct Decision {
    bool allow = false;
    const char* reason = "";
};

// terminal: the calling terminal's serial number, empty when not known.
Decision Decide(const Snapshot& snapshot, std::string_view card, std::string_view terminal,
                const LocalTime& now);

// Whether the card belongs on the terminal's list today (known, not blocked,
// valid on the date, its group at that terminal; the time of day is not on
// a list).
bool Listed(const Snapshot& snapshot, const CardRule& card, std::string_view terminal, int date);

} // namespace velkd
