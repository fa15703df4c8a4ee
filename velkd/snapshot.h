// The decision snapshot made from the store's rows, card and date fields
// checked, and each terminal's list as the store wants it. Pure.
#pragma once

#include "decision.h"
#include "store.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkd {

// "YYYY-MM-DD" as YYYYMMDD; 0 for empty text; false for anything else.
bool ParseDate(std::string_view text, int& out);
// A card number: 8 hex digits, upper-cased into out.
bool ParseCard(std::string_view text, std::string& out);

// Rows that do not parse (a schedule's text, a date) leave their group with no
// schedule or their card with no rule: the card is then unknown. problems
// receives one line for each.
Snapshot BuildSnapshot(const std::vector<CardRow>& cards, const std::vector<GroupRow>& groups,
                       const std::vector<ScheduleRow>& schedules,
                       std::vector<std::string>& problems);

struct TerminalList {
    std::vector<uint32_t> cards; // as list entries take them, in order
    uint32_t version = 0;        // changes whenever the list does; never 0
};

// The cards the terminal admits on date.
TerminalList DesiredList(const Snapshot& snapshot, std::string_view terminal, int date);

} // namespace velkd
