// Why a serial command gave 3 (no reply), as VelkLastErrorText tells it: a
// host window that received the whole reply but never posted it back as
// WM_SESSION_FRAME is told so and pointed at reply assembly; a line that
// carried no sound reply from the addressed terminal gets the plain reason.
#include "serial_rig.h"

#include <gtest/gtest.h>
#include <string>

using velk::termsim::Faults;

namespace {

constexpr int32_t kWaitMs = 1000; // the reply comes within milliseconds; this bounds each case

std::string NotPosted(int address) {
    return "no reply posted: a whole reply from terminal " + std::to_string(address) +
           " arrived on the line, but the host did not post it back as WM_SESSION_FRAME; call "
           "VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1) to let the library do it";
}

std::string Plain(int address) {
    return "no reply from terminal " + std::to_string(address) + " within " +
           std::to_string(kWaitMs) + " ms";
}

Faults With(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

class NoReplyReasonTest : public velk::test::RigTest {
  protected:
    void SetUp() override {
        RigTest::SetUp();
        SetWaitTime(kWaitMs);
    }
    // Runs ReadCardSN against the faults and returns its result; the reason
    // text is cleared first, so a stale one cannot pass.
    static int32_t ReadSn(const Faults& faults, int32_t address = 1) {
        rig->sim.SetFaults(faults);
        ClearReason();
        uint8_t sn[6] = {};
        return ReadCardSN(address, sn);
    }
    // A failure sets the text; StartComm without a port name is one that
    // touches nothing.
    static void ClearReason() {
        StartComm(nullptr, nullptr);
        ASSERT_STREQ(VelkLastErrorText(), "no port name");
    }
};

// The host window gets every byte of the reply and posts nothing back.
TEST_F(NoReplyReasonTest, AReplyTheHostDidNotPostBackIsNamedWithTheOption) {
    rig->routeReplies = false;
    const struct {
        const char* name;
        Faults faults;
    } cases[] = {
        {"whole reply", {}},
        {"reply in three pieces", With([](Faults& f) { f.splitPieces = 3; })},
        {"a record frame for the host first", With([](Faults& f) { f.unsolicitedFirst = true; })},
        {"noise around the reply", With([](Faults& f) {
             f.leading = {0xA5, 0x00, 0xA5};
             f.trailing = {0x5A, 0xA5};
         })},
        // Posted back, it would have given 4; not posted, it still arrived.
        {"reply to another command", With([](Faults& f) { f.replyCommand = 0x99; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadSn(c.faults), VELK_NO_REPLY);
        EXPECT_EQ(VelkLastErrorText(), NotPosted(1));
    }
}

// Nothing sound from the addressed terminal came: nothing was there to post.
TEST_F(NoReplyReasonTest, ALineWithoutASoundReplyGivesThePlainReason) {
    rig->routeReplies = false;
    const struct {
        const char* name;
        Faults faults;
        int32_t address;
    } cases[] = {
        {"silent terminal", With([](Faults& f) { f.silent = true; }), 1},
        {"no terminal at the address", {}, 2},
        {"reply from another terminal", With([](Faults& f) { f.replyAddress = 2; }), 1},
        {"reply damaged on the line", With([](Faults& f) { f.corruptAt = 8; }), 1},
        {"reply cut short", With([](Faults& f) { f.truncateBy = 2; }), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadSn(c.faults, c.address), VELK_NO_REPLY);
        EXPECT_EQ(VelkLastErrorText(), Plain(c.address));
    }

    // A frame the terminal sends on its own is the host's, not a reply.
    SCOPED_TRACE("only a real-time record");
    rig->DuringNextWait([] { rig->sim.SendRealTimeRecord(); });
    EXPECT_EQ(ReadSn(With([](Faults& f) { f.silent = true; })), VELK_NO_REPLY);
    EXPECT_EQ(VelkLastErrorText(), Plain(1));
    EXPECT_FALSE(rig->hostData.empty()); // the record did reach the host
}

// Replies that reach the session end the command; with reply assembly on, a
// reply that never came is still told plainly.
TEST_F(NoReplyReasonTest, PostedOrAssembledRepliesEndTheCommand) {
    EXPECT_EQ(ReadSn({}), VELK_OK) << "the host posts replies back";
    EXPECT_STREQ(VelkLastErrorText(), "no port name") << "a success leaves the text";

    rig->routeReplies = false;
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1), 1);
    EXPECT_EQ(ReadSn({}), VELK_OK) << "the session takes the reply from the line";
    EXPECT_EQ(ReadSn(With([](Faults& f) { f.silent = true; })), VELK_NO_REPLY);
    EXPECT_EQ(VelkLastErrorText(), Plain(1));

    // Switched off again, the session is back to the host's posting.
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 0), 1);
    EXPECT_EQ(ReadSn({}), VELK_NO_REPLY);
    EXPECT_EQ(VelkLastErrorText(), NotPosted(1));
}

} // namespace
