// "Did you mean": the nearest name within a typing slip, and none when the
// word is far from every name or as near to two of them.
#include "core/suggest.h"

#include <gtest/gtest.h>

#include <string_view>

namespace velk::cli {
namespace {

constexpr std::string_view kNames[] = {"sn",    "read",   "write",  "records",  "config",
                                       "card",  "clock",  "fleet",  "batch",    "--port",
                                       "--tcp", "--wait", "--json", "beep_time"};

TEST(Suggest, OffersTheNearestNameOfATypingSlip) {
    const struct {
        const char* word;
        const char* hint; // "" none
    } cases[] = {
        {"sm", "sn"},           // one letter replaced
        {"raed", "read"},       // two neighbours swapped
        {"recrods", "records"}, // the same, in a longer word
        {"confg", "config"},    // one letter left out
        {"writee", "write"},    // one letter too many
        {"--prot", "--port"},   // an option
        {"--jsn", "--json"},    // an option, one left out
        {"beep_tme", "beep_time"},
        {"READ", "read"}, // case alone
        {"records", ""},  // a name itself
        {"sq", "sn"},     // short words: one edit
        {"xyz", ""},      // far from every name
        {"rec", ""},      // a prefix is no slip
        {"cxrd", "card"},
        {"clard", "card"}, // card one edit, clock two: the nearer
        {"", ""},
        {"c0nf1g", "config"}, // two edits in a longer word
        {"xonxix", ""},       // three
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nearest(c.word, kNames), c.hint) << c.word;
    }
    EXPECT_EQ(DidYouMean("sm", kNames), " (did you mean sn?)");
    EXPECT_EQ(DidYouMean("xyz", kNames), "");
}

TEST(Suggest, TwoNamesAsNearGiveNoHint) {
    constexpr std::string_view kTwo[] = {"led", "let"};
    EXPECT_EQ(Nearest("lex", kTwo), "");
    EXPECT_EQ(Nearest("leds", kTwo), "led");
}

TEST(Suggest, EditDistanceStopsPastItsBound) {
    EXPECT_EQ(EditDistance("kitten", "sitting", 5), 3u);
    EXPECT_EQ(EditDistance("kitten", "sitting", 2), 3u); // most + 1
    EXPECT_EQ(EditDistance("ab", "ba", 2), 1u);
    EXPECT_EQ(EditDistance("", "abc", 5), 3u);
    EXPECT_EQ(EditDistance(std::string(200, 'a'), "a", 2), 3u);
}

} // namespace
} // namespace velk::cli
