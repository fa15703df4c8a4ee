// termsim's command-line numbers, ranges and lists.
#include "number_list.h"

#include <gtest/gtest.h>

using namespace velk::termsim;

namespace {

// Bounds 0 and 10 are inclusive: "9-10" passes and "11" fails. A good list comes back ascending
// with repeats merged. Any stray character, empty item, reversed range or overflowing number fails
// the whole text.
TEST(NumberList, ReadsNumbersAndRangesWithinBounds) {
    const struct {
        const char* text;
        bool ok;
        std::vector<long> set;
    } cases[] = {
        {"7", true, {7}},
        {"3,1,2-4,3", true, {1, 2, 3, 4}}, // each once, ascending
        {"0-2", true, {0, 1, 2}},
        {"9-10", true, {9, 10}},
        {"11", false, {}}, // above the bound
        {"4-2", false, {}},
        {"", false, {}},
        {"1,,2", false, {}},
        {"1,", false, {}},
        {"-1", false, {}},
        {"1-", false, {}},
        {" 1", false, {}},
        {"1x", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<long> set;
        EXPECT_EQ(ParseNumberList(c.text, 0, 10, set), c.ok) << c.text;
        // The output is compared only on success; what a failed parse leaves in it is not checked.
        if (c.ok) {
            EXPECT_EQ(set, c.set) << c.text;
        }
    }
}

TEST(NumberList, ARangeIsOneNumberOrFirstToLast) {
    long first = 0;
    long last = 0;
    // Bounds here are 1..65535. A lone number gives first == last, and a second dash is refused.
    EXPECT_TRUE(ParseRange("5000-5199", 1, 65535, first, last));
    EXPECT_EQ(first, 5000);
    EXPECT_EQ(last, 5199);
    EXPECT_TRUE(ParseRange("80", 1, 65535, first, last));
    EXPECT_EQ(first, 80);
    EXPECT_EQ(last, 80);
    EXPECT_FALSE(ParseRange("0-5", 1, 65535, first, last));
    EXPECT_FALSE(ParseRange("5-65536", 1, 65535, first, last));
    EXPECT_FALSE(ParseRange("5-6-7", 1, 65535, first, last));
}

} // namespace
