// Frame-end delivery on a line whose read interval is far longer than any
// wait: a reply can only arrive in time when the reader hands it on at the
// frame's end. Everything that does not end at a frame's end still waits out
// the interval.
#include "serial_rig.h"

#include <chrono>
#include <gtest/gtest.h>

using velk::termsim::Faults;
using velk::test::SerialRig;

namespace {

constexpr uint32_t kLongIntervalMs = 60000;

class FrameEndDelivery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        rig = new SerialRig;
        if (!rig->Ready()) return;
        StopComm();
        SetReadIntervalTime(kLongIntervalMs);
        StartComm(rig->sim.LinePath().c_str(), "115200,n,8,0");
    }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(rig->Ready());
        rig->Reset();
        rig->routeReplies = false; // the library assembles the replies
        ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1), 1);
        ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 1), 1);
    }
    static inline SerialRig* rig = nullptr;
};

TEST_F(FrameEndDelivery, AReplyEndingAChunkGoesOnAtOnce) {
    SetWaitTime(10000); // a hang guard, far below the read interval
    struct Case {
        const char* name;
        Faults faults;
    } cases[] = {
        {"whole", {}},
        {"in pieces", {.splitPieces = 5, .splitGapMs = 2}},
        {"noise in front", {.leading = {0x00, 0xA5, 0xA5, 0xFF, 0xFF, 0x13}}},
        {"record back to back", {.unsolicitedFirst = true, .unsolicitedGapMs = 0}},
        {"record first", {.unsolicitedFirst = true, .unsolicitedGapMs = 10}},
    };
    for (const Case& c : cases) {
        rig->sim.SetFaults(c.faults);
        uint8_t sn[6] = {};
        EXPECT_EQ(ReadCardSN(1, sn), VELK_OK) << c.name;
        const auto expected = rig->sim.WithTerminal(
            [](velk::termsim::Terminal& t) { return t.Card().SerialNumber(); });
        EXPECT_EQ(std::vector<uint8_t>(sn, sn + 6),
                  std::vector<uint8_t>(expected.begin(), expected.end()))
            << c.name;
    }
}

// Bytes behind the reply, or the option off: the chunk waits out the
// interval, so the command ends on its timer. (Last in the suite: the held
// chunk would reach a later command; the line is then opened anew.)
TEST_F(FrameEndDelivery, WithoutAFrameEndTheReadIntervalHolds) {
    SetWaitTime(300);
    uint8_t sn[6] = {};
    rig->sim.SetFaults({.trailing = {0x01, 0x02}});
    EXPECT_EQ(ReadCardSN(1, sn), VELK_NO_REPLY);
    ASSERT_TRUE(rig->RestartLine());
    // The old line's reader hands on what it held when the line went (the
    // late reply and its tail); let that arrive before the next command, or
    // it would pass for that command's reply.
    rig->hostData.clear();
    using Clock = std::chrono::steady_clock;
    for (const auto guard = Clock::now() + std::chrono::seconds(3);
         rig->hostData.empty() && Clock::now() < guard;)
        rig->Pump(10);

    rig->sim.ClearFaults();
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 0), 1);
    EXPECT_EQ(ReadCardSN(1, sn), VELK_NO_REPLY);
    ASSERT_TRUE(rig->RestartLine());
}

} // namespace
