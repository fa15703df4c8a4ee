/*
 * Finds the known name closest to a mistyped word. EditDistance counts edits row by row over a
 * table, comparing letters without case, and gives up once a bound is passed. Nearest measures the
 * word against each candidate with a bound of 1 or 2, set by the word's length, and keeps the
 * closest one. A tie at the best distance yields nothing. DidYouMean wraps the chosen name in the
 * phrase shown to the person. No state is shared between calls.
 */
#include "core/suggest.h"

#include <algorithm>
#include <vector>

namespace velk::cli {

namespace {

constexpr size_t kLongestWord = 64; // longer words are no typing slip of a name

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

size_t EditDistance(std::string_view a, std::string_view b, size_t most) {
    const size_t n = a.size();
    const size_t m = b.size();
    // The length gap alone costs that many inserts or deletes: "ab" against "abcde" with most 2
    // returns 3 before any row is built.
    if ((n > m ? n - m : m - n) > most) return most + 1;
    // Three rows of the table: two back (for swaps), the last, this one.
    std::vector<size_t> before(m + 1), last(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; ++j)
        last[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= m; ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            // Delete, insert, or replace (free when the letters match without case).
            size_t d = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            // Swap of two neighbours: "fi" against "if" reaches i=2, j=2 with before[0]=0, so d=1
            // rather than 2.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]))
                d = std::min(d, before[j - 2] + 1);
            row[j] = d;
            best = std::min(best, d);
        }
        // Once every cell of a row is past most, the count stops and returns most + 1.
        if (best > most) return most + 1;
        // Rotates the rows: the old before is reused as the next row and fully overwritten.
        std::swap(before, last);
        std::swap(last, row);
    }
    return std::min(last[m], most + 1);
}

std::string Nearest(std::string_view word, std::span<const std::string_view> candidates) {
    if (word.empty() || word.size() > kLongestWord) return "";
    // "rdea" (4 letters) allows 1 edit; "sevre" (5) allows 2.
    const size_t allowed = word.size() <= 4 ? 1 : 2;
    std::string_view found;
    size_t foundDistance = allowed + 1;
    bool tie = false;
    for (const std::string_view c : candidates) {
        if (c == word) return "";                        // the word is a name: nothing to suggest
        const size_t d = EditDistance(word, c, allowed); // 0: it differs in case only
        if (d < foundDistance) {
            found = c;
            foundDistance = d;
            tie = false;
        } else if (d == foundDistance && c != found) {
            tie = true;
        }
    }
    return foundDistance <= allowed && !tie ? std::string(found) : "";
}

std::string DidYouMean(std::string_view word, std::span<const std::string_view> candidates) {
    const std::string name = Nearest(word, candidates);
    return name.empty() ? "" : " (did you mean " + name + "?)";
}

} // namespace velk::cli
