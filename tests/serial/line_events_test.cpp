/*
 * Checks CompareLineCounters, which turns two snapshots of os::LineCounters into a LineEvents
 * value holding error bits and modem bits. A parameterised test changes one counter at a time
 * through a member pointer. Two plain tests cover identical snapshots, and several changes at once
 * that include a counter wrapping from 0xFFFFFFFF to 0.
 */
#include "serial/line_events.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

struct CounterCase {
    // Member pointer to the one counter a case changes; the test reads and writes it through .* so
    // a single body serves every counter.
    uint32_t os::LineCounters::*counter;
    uint32_t errors;
    uint32_t modem;
};

class LineEventsTest : public testing::TestWithParam<CounterCase> {};

TEST_P(LineEventsTest, EachCounterGivesItsBit) {
    os::LineCounters before{};
    // Only the chosen counter differs between the snapshots, going from 41 to 42, so any other bit
    // in the result would mean a counter maps to the wrong event.
    before.*GetParam().counter = 41;
    os::LineCounters after = before;
    after.*GetParam().counter = 42;
    const LineEvents e = CompareLineCounters(before, after);
    EXPECT_EQ(e.errors, GetParam().errors);
    EXPECT_EQ(e.modem, GetParam().modem);
}

INSTANTIATE_TEST_SUITE_P(Counters, LineEventsTest,
                         testing::Values(CounterCase{&os::LineCounters::bufOverrun, CE_RXOVER, 0},
                                         CounterCase{&os::LineCounters::overrun, CE_OVERRUN, 0},
                                         CounterCase{&os::LineCounters::parity, CE_RXPARITY, 0},
                                         CounterCase{&os::LineCounters::frame, CE_FRAME, 0},
                                         CounterCase{&os::LineCounters::brk, CE_BREAK, 0},
                                         CounterCase{&os::LineCounters::rng, 0, kModemRing},
                                         CounterCase{&os::LineCounters::dcd, 0, kModemCarrier}));

TEST(LineEvents, NothingChangedGivesNothing) {
    os::LineCounters c{3, 4, 5, 6, 7, 8, 9};
    const LineEvents e = CompareLineCounters(c, c);
    EXPECT_EQ(e.errors, 0u);
    EXPECT_EQ(e.modem, 0u);
}

TEST(LineEvents, SeveralChangesCombineAndWrapCounts) {
    os::LineCounters before{};
    // Starting dcd at the top of its range makes the later 0 a wrap, which the test still expects
    // to count as a carrier change.
    before.dcd = 0xFFFFFFFFu;
    os::LineCounters after = before;
    after.dcd = 0; // the counter wrapped
    after.rng = 1;
    after.frame = 2;
    after.brk = 1;
    const LineEvents e = CompareLineCounters(before, after);
    EXPECT_EQ(e.errors, CE_FRAME | CE_BREAK);
    EXPECT_EQ(e.modem, kModemCarrier | kModemRing);
}

} // namespace
} // namespace velk
