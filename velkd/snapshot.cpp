/*
 * Turns the store's card, group and schedule rows into a decision snapshot, checking date and
 * schedule text. It also derives, for one terminal, the sorted list of admitted cards with a
 * version hash. BuildSnapshot reports rows it cannot use in problems instead of failing.
 * DesiredList uses Listed for each card and reads the stored hex card text back into bytes.
 */
#include "snapshot.h"

#include "text.h"

#include <algorithm>

namespace velkd {

bool ParseDate(std::string_view text, int& out) {
    if (text.empty()) {
        out = 0;
        return true;
    }
    int64_t y = 0, m = 0, d = 0;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Short-circuit evaluation means ParseInt has bounded m before kDays[m - 1] is read. February
    // allows 29 here, and the leap test follows.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !ParseInt(text.substr(0, 4), 1970, 9999, y) || !ParseInt(text.substr(5, 2), 1, 12, m) ||
        !ParseInt(text.substr(8, 2), 1, kDays[m - 1], d))
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024-02-29 passes; 2023-02-29 and 2100-02-29 fail.
    if (m == 2 && d == 29 && !leap) return false;
    out = static_cast<int>(y * 10000 + m * 100 + d);
    return true;
}

bool ParseCard(std::string_view text, std::string& out) {
    std::vector<uint8_t> bytes;
    if (text.size() != 8 || !ParseHex(text, bytes)) return false;
    out = ToHex(bytes.data(), bytes.size());
    return true;
}

Snapshot BuildSnapshot(const std::vector<CardRow>& cards, const std::vector<GroupRow>& groups,
                       const std::vector<ScheduleRow>& schedules,
                       std::vector<std::string>& problems) {
    Snapshot s;
    for (const GroupRow& g : groups) {
        GroupRule rule;
        rule.terminals = g.terminals;
        const auto it = std::find_if(schedules.begin(), schedules.end(),
                                     [&](const ScheduleRow& r) { return r.name == g.schedule; });
        std::string why;
        // A group whose schedule is missing or does not parse is still added. Its schedule has no
        // spans and admits at no time.
        if (it == schedules.end())
            problems.push_back("group " + g.name + ": no schedule " + g.schedule);
        else if (!ParseSchedule(it->text, rule.schedule, why))
            problems.push_back("schedule " + it->name + ": " + why);
        s.groups.emplace(g.name, std::move(rule));
    }
    for (const CardRow& c : cards) {
        CardRule rule;
        rule.group = c.group;
        rule.blocked = c.blocked;
        if (!ParseDate(c.validFrom, rule.validFrom) || !ParseDate(c.validTo, rule.validTo)) {
            problems.push_back("card " + c.card + ": a validity date is no date");
            // A card with a bad date gets no rule, so decisions treat it as unknown.
            continue;
        }
        s.cards.emplace(c.card, std::move(rule));
    }
    return s;
}

TerminalList DesiredList(const Snapshot& s, std::string_view terminal, int date) {
    TerminalList list;
    for (const auto& [card, rule] : s.cards) {
        std::vector<uint8_t> b;
        if (!Listed(s, rule, terminal, date) || !ParseHex(card, b) || b.size() != 4) continue;
        // The card's bytes as records carry them, read little-endian as list entries do.
        list.cards.push_back(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    // Sorting makes both the list and its version independent of the snapshot's order.
    std::sort(list.cards.begin(), list.cards.end());
    uint32_t h = 2166136261u; // FNV-1a over the entries
    for (uint32_t c : list.cards)
        for (int i = 0; i < 4; ++i) {
            h ^= (c >> (8 * i)) & 0xFF;
            h *= 16777619u;
        }
    // The count is mixed in and 31 bits are kept; a zero result becomes 1, so version is never 0.
    h ^= static_cast<uint32_t>(list.cards.size());
    h *= 16777619u;
    list.version = (h & 0x7FFFFFFF) == 0 ? 1 : (h & 0x7FFFFFFF);
    return list;
}

} // namespace velkd
