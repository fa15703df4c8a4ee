// The cards the terminals of a site present when they call their host: one
// card a line, its number (the 4 bytes a record carries, 8 hex digits) and
// the decision the host is expected to give, "allow" or "deny":
//   # comment
//   1A2B3C4D allow
//   DEADBEEF deny     # unknown to the host
// Blank lines and text after # are skipped. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::termsim {

struct SiteCard {
    std::array<uint8_t, 4> number{};
    bool allow = false; // the decision expected
};

// The most cards a list may hold, and the longest line it may have.
constexpr size_t kMaxSiteCards = 1000000;
constexpr size_t kMaxSiteCardLine = 200;

// Reads a card list; false with "NAME:LINE: what is wrong" in error for a bad
// line, an empty list or one beyond kMaxSiteCards.
bool ParseSiteCards(const std::string& text, const std::string& name, std::vector<SiteCard>& out,
                    std::string& error);

} // namespace velk::termsim
