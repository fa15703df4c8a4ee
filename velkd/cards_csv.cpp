/*
 * Reads the cards import text into rows and stops at the first bad line, whose error reads "line
 * N: FIELD: why". Each line is split on commas into 2 or 4 fields. The card must pass ParseCard,
 * the group must not be empty, both dates must pass ParseDate, and a card seen before is refused
 * through a set. out is replaced only when every line passes.
 */
#include "cards_csv.h"

#include "snapshot.h"
#include "text.h"

#include <set>

namespace velkd {

bool ParseCardsCsv(std::string_view text, std::vector<CardRow>& out, std::string& error) {
    std::vector<CardRow> rows;
    std::set<std::string> seen;
    const bool read = ForEachLine(text, [&](size_t number, std::string_view line) {
        if (number == 1 && line.substr(0, 5) == "card,") return true;
        const std::vector<std::string> f = Split(line, ',');
        const std::string where = "line " + std::to_string(number) + ": ";
        if (f.size() != 2 && f.size() != 4) {
            error = where + "expected card,group[,valid_from,valid_to]";
            return false;
        }
        CardRow row;
        if (!ParseCard(f[0], row.card)) {
            error = where + "card: \"" + f[0] + "\" is not 8 hex digits";
            return false;
        }
        if (f[1].empty()) {
            error = where + "group: empty";
            return false;
        }
        row.group = f[1];
        int from = 0, to = 0;
        if (f.size() == 4) {
            if (!ParseDate(f[2], from)) {
                error = where + "valid_from: \"" + f[2] + "\" is not a date YYYY-MM-DD";
                return false;
            }
            if (!ParseDate(f[3], to)) {
                error = where + "valid_to: \"" + f[3] + "\" is not a date YYYY-MM-DD";
                return false;
            }
            // A date that parses to 0 is left out of the order check.
            if (from != 0 && to != 0 && to < from) {
                error = where + "valid_to: before valid_from";
                return false;
            }
            row.validFrom = f[2];
            row.validTo = f[3];
        }
        // Checked after the fields, so a repeated card's error names its later line.
        if (!seen.insert(row.card).second) {
            error = where + "card: " + row.card + " is in the file already";
            return false;
        }
        // Checked before the push, so at most kMaxImportCards rows are kept.
        if (rows.size() == kMaxImportCards) {
            error = where + "more than " + std::to_string(kMaxImportCards) + " cards";
            return false;
        }
        rows.push_back(std::move(row));
        return true;
    });
    if (!read) return false;
    out = std::move(rows);
    return true;
}

} // namespace velkd
