/*
 * Decides whether a card is admitted at a terminal at a given local time, from a snapshot of cards
 * and groups. Decide runs its checks in a fixed order: terminal, card, block, dates, group,
 * terminal list, schedule. The first check that fails gives the reason. Listed repeats these
 * checks without the time of day, to say whether a card goes on a terminal's list for a date.
 */
#include "decision.h"

#include <algorithm>

namespace velkd {

bool GroupRule::AtTerminal(std::string_view serial) const {
    return terminals.empty() ||
           std::find(terminals.begin(), terminals.end(), serial) != terminals.end();
}

Decision Decide(const Snapshot& s, std::string_view card, std::string_view terminal,
                const LocalTime& now) {
    if (terminal.empty()) return {false, "unknown terminal"};
    const auto c = s.cards.find(std::string(card));
    if (c == s.cards.end()) return {false, "unknown card"};
    const CardRule& rule = c->second;
    if (rule.blocked) return {false, "blocked card"};
    // The dates are compared as YYYYMMDD integers, so digit order is date order: with validFrom
    // 20240301, the date 20240229 is "not valid yet".
    if (rule.validFrom != 0 && now.date < rule.validFrom) return {false, "not valid yet"};
    if (rule.validTo != 0 && now.date > rule.validTo) return {false, "no longer valid"};
    const auto g = s.groups.find(rule.group);
    if (g == s.groups.end()) return {false, "group unknown"};
    if (!g->second.AtTerminal(terminal)) return {false, "not admitted at this terminal"};
    if (!g->second.schedule.Admits(now)) return {false, "outside the group's schedule"};
    return {true, "admitted"};
}

bool Listed(const Snapshot& s, const CardRule& rule, std::string_view terminal, int date) {
    if (rule.blocked || (rule.validFrom != 0 && date < rule.validFrom) ||
        (rule.validTo != 0 && date > rule.validTo))
        return false;
    const auto g = s.groups.find(rule.group);
    // A group whose schedule has no spans never admits anyone, so its cards are kept off every
    // list.
    return g != s.groups.end() && g->second.AtTerminal(terminal) &&
           !g->second.schedule.spans.empty();
}

} // namespace velkd
