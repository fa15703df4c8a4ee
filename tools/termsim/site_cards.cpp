/*
 * Parses a card list line by line. Words splits a line at whitespace and drops everything from #,
 * CardNumber turns the first word's eight hex digits into four bytes, and ParseSiteCards requires
 * exactly a number followed by allow or deny. Any bad line clears the list and fails with the
 * list's name and the 1-based line number.
 */
#include "site_cards.h"

#include <cctype>

namespace velk::termsim {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The words of a line, without its comment.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        // # ends the line even inside a word: "1A2B3C4D#x" gives the word 1A2B3C4D.
        if (c == '#') break;
        // isspace also takes '\r', so lines ending in CR LF parse the same.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool CardNumber(const std::string& word, std::array<uint8_t, 4>& out) {
    if (word.size() != 8) return false;
    for (size_t i = 0; i < 4; ++i) {
        const int hi = HexDigit(word[2 * i]);
        const int lo = HexDigit(word[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // High digit first: "1A2B3C4D" gives 0x1A, 0x2B, 0x3C, 0x4D.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

} // namespace

bool ParseSiteCards(const std::string& text, const std::string& name, std::vector<SiteCard>& out,
                    std::string& error) {
    out.clear();
    size_t lineNumber = 0;
    // out is cleared on every failure, so a caller never keeps part of a list.
    auto fail = [&](const std::string& what) {
        error = name + ":" + std::to_string(lineNumber) + ": " + what;
        out.clear();
        return false;
    };
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        // The length includes any comment, so a long comment also fails the line.
        if (end - at > kMaxSiteCardLine)
            return fail("line longer than " + std::to_string(kMaxSiteCardLine) + " characters");
        const std::vector<std::string> words = Words(text.substr(at, end - at));
        at = end + 1;
        if (words.empty()) continue;
        SiteCard card;
        if (!CardNumber(words[0], card.number))
            return fail("card \"" + words[0] + "\" is not 8 hex digits");
        if (words.size() < 2) return fail("card " + words[0] + " has no decision (allow or deny)");
        if (words[1] != "allow" && words[1] != "deny")
            return fail("decision \"" + words[1] + "\" is neither allow nor deny");
        if (words.size() > 2) return fail("\"" + words[2] + "\" after the decision");
        // Checked before adding, so a list of exactly kMaxSiteCards cards is accepted.
        if (out.size() == kMaxSiteCards)
            return fail("more than " + std::to_string(kMaxSiteCards) + " cards");
        card.allow = words[1] == "allow";
        out.push_back(card);
    }
    if (out.empty()) {
        error = name + ": no cards";
        return false;
    }
    return true;
}

} // namespace velk::termsim
