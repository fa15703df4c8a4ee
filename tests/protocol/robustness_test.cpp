// What a command may return when the line, the terminals or the host misbehave:
// never 0 without its own terminal's intact reply. Real exchanges with the
// terminal simulator over a pseudo-terminal.
#include "frames/frame.h"
#include "os/os.h"
#include "serial_rig.h"
#include "session/datagram.h"

#include <gtest/gtest.h>
#include <thread>

using velk::termsim::Faults;
using velk::test::Bytes;
using velk::test::TerminalFrame;

namespace {

const uint8_t kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class RobustnessTest : public velk::test::RigTest {
  protected:
    void SetUp() override {
        RigTest::SetUp();
        // Blocks 4 and 5 hold data that tells them apart.
        rig->sim.WithTerminal([](velk::termsim::Terminal& t) {
            velk::termsim::MifareCard::Block b4{}, b5{};
            for (uint8_t i = 0; i < 16; ++i) {
                b4[i] = static_cast<uint8_t>(0x40 + i);
                b5[i] = static_cast<uint8_t>(0x50 + i);
            }
            t.Card().SetRaw(4, b4);
            t.Card().SetRaw(5, b5);
        });
        SetWaitTime(5000); // only a hang guard: no case here ends on the timer unless it must
    }

    static Bytes Block(uint8_t first) {
        Bytes b(16);
        for (uint8_t i = 0; i < 16; ++i)
            b[i] = static_cast<uint8_t>(first + i);
        return b;
    }
    static Bytes ReadBlock(int block, int32_t& result) {
        Bytes out(16, 0xEE);
        result = ReadBlockData(1, block, 0, kKey, out.data());
        return out;
    }
};

// 1. A reply with a byte changed on the line is not a reply. The assembler
// drops it (the command ends on its timer), and a frame with a wrong checksum
// that reaches the session anyway is judged 2; nothing is copied either way.
TEST_F(RobustnessTest, ACorruptedReplyNeverPassesAndCopiesNothing) {
    SetWaitTime(300);
    for (int at : {7, 12, 22, 23, 24}) { // data bytes and both checksum bytes
        rig->sim.SetFaults({.corruptAt = at, .corruptXor = 0x01});
        int32_t r = -1;
        const Bytes got = ReadBlock(4, r);
        EXPECT_EQ(r, VELK_NO_REPLY) << "byte " << at;
        EXPECT_EQ(got, Bytes(16, 0xEE)) << "byte " << at;
    }

    rig->sim.SetFaults({.silent = true});
    SetWaitTime(5000);
    Bytes reply = TerminalFrame(0x07, Block(0x40));
    reply[10] ^= 0x01;
    rig->DuringNextWait([&] { rig->PostToSession(reply); });
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(4, r), Bytes(16, 0xEE));
    EXPECT_EQ(r, VELK_BAD_CHECKSUM);
}

// 2. On a shared line a frame from another terminal is never this command's
// reply, and once a wait has its reply nothing replaces it.
TEST_F(RobustnessTest, OnlyTheAddressedTerminalsFirstReplyCounts) {
    SetWaitTime(300);
    rig->sim.SetFaults({.replyAddress = 7});
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(4, r), Bytes(16, 0xEE));
    EXPECT_EQ(r, VELK_NO_REPLY);

    SetWaitTime(5000);
    rig->sim.SetFaults({.silent = true});
    const Bytes mine = TerminalFrame(0x07, Block(0x40));
    const Bytes payload = Block(0x90);
    Bytes other(velk::proto::FrameSize(16)); // terminal 2, same command, other data
    velk::proto::BuildFrame(other.data(), other.size(), 2, 0x07, payload.data(), payload.size());
    const Bytes later = TerminalFrame(0x07, Block(0x60)); // terminal 1 again

    const struct {
        const char* name;
        std::vector<Bytes> burst;
    } cases[] = {
        {"another terminal's frame first", {other, mine}},
        {"another terminal's frame right behind", {mine, other}},
        {"a second frame from the terminal right behind", {mine, later}},
    };
    for (const auto& c : cases) {
        rig->DuringNextWait([&] {
            for (const Bytes& f : c.burst)
                rig->PostToSession(f);
        });
        EXPECT_EQ(ReadBlock(4, r), Block(0x40)) << c.name;
        EXPECT_EQ(r, VELK_OK) << c.name;
        rig->Pump(10);
    }
}

// 3. A frame queued for the session before the request went out is not its reply.
TEST_F(RobustnessTest, FramesQueuedBeforeTheRequestAreNotItsReply) {
    SetWaitTime(300);
    rig->sim.SetFaults({.silent = true});
    ASSERT_TRUE(rig->PostToSession(TerminalFrame(0x07, Block(0x40))));
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(4, r), Bytes(16, 0xEE));
    EXPECT_EQ(r, VELK_NO_REPLY);
    // Judged as any frame outside a wait: it became the last reply, nothing more.
    EXPECT_FALSE(velk::g_pSession->Waiting());
}

// 4. The host's window procedure runs inside a wait. A command started from
// there is refused with 1 at once; closing or reopening the session is
// refused; neither disturbs the waiting command.
TEST_F(RobustnessTest, ReentryDuringAWaitIsRefusedWithoutDisturbingIt) {
    rig->sim.SetFaults({.silent = true});
    const Bytes reply = TerminalFrame(0x07, Block(0x40));
    velk::CDatagram* const session = velk::g_pSession;
    const VelkWnd host = rig->host;
    struct {
        int32_t nestedRead = -1, nestedLed = -1, reopen = -1;
        uint64_t framesBefore = 0, framesAfter = 0;
        bool stillOpen = false;
    } seen;
    rig->DuringNextWait([&] {
        seen.framesBefore = rig->sim.FramesReceived();
        uint8_t sn[6] = {};
        seen.nestedRead = ReadCardSN(1, sn);
        seen.nestedLed = OpenLed(1);
        CloseVelk();
        seen.reopen = OpenVelk(host, 0);
        seen.stillOpen = velk::g_pSession == session && velk::g_bOpen == 1;
        rig->Pump(20);
        seen.framesAfter = rig->sim.FramesReceived();
        rig->PostToSession(reply); // the outer command's reply
    });
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(4, r), Block(0x40));
    EXPECT_EQ(r, VELK_OK);
    EXPECT_EQ(seen.nestedRead, VELK_NOT_WRITTEN);
    EXPECT_EQ(seen.nestedLed, VELK_NOT_WRITTEN);
    EXPECT_EQ(seen.reopen, 0);
    EXPECT_TRUE(seen.stillOpen);
    EXPECT_EQ(seen.framesAfter, seen.framesBefore) << "nested requests were sent";
    // After the wait the session is the caller's again.
    rig->sim.ClearFaults();
    EXPECT_EQ(OpenLed(1), VELK_OK);
}

// Code run inside the wait cannot turn the waiting command's outcome into a
// success: a write-only command from there is refused, and the outcome is set
// from how the wait ended.
TEST_F(RobustnessTest, ANestedWriteOnlyCommandCannotMakeATimeoutASuccess) {
    rig->sim.SetFaults({.silent = true});
    SetWaitTime(300);
    int32_t nested = -1;
    rig->DuringNextWait([&] { nested = GetAttendUpChar(1, 1); });
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(4, r), Bytes(16, 0xEE));
    EXPECT_EQ(r, VELK_NO_REPLY);
    EXPECT_EQ(nested, VELK_NOT_WRITTEN);
}

TEST_F(RobustnessTest, CallsFromAnotherThreadAreRefused) {
    const uint64_t before = rig->sim.FramesReceived();
    int32_t led = -1;
    std::thread other([&] {
        led = OpenLed(1);
        CloseVelk();
    });
    other.join();
    EXPECT_EQ(led, VELK_NOT_WRITTEN);
    EXPECT_EQ(velk::g_bOpen, 1);
    rig->Pump(20);
    EXPECT_EQ(rig->sim.FramesReceived(), before);
    EXPECT_EQ(OpenLed(1), VELK_OK);
}

// 5. A reply cut short on the line, then the next command's reply, in one
// piece or in several: the next command gets its own data (the cut reply's
// frame ends on, or after, the first bytes of the next one).
TEST_F(RobustnessTest, ACutReplyNeverPassesForTheNextOne) {
    const struct {
        int cut;
        int pieces;
    } cases[] = {{1, 1}, {1, 5}, {3, 1}, {3, 6}, {10, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut << ", pieces " << c.pieces);
        SetWaitTime(300);
        rig->sim.SetFaults({.truncateBy = c.cut});
        int32_t r = -1;
        EXPECT_EQ(ReadBlock(4, r), Bytes(16, 0xEE));
        EXPECT_EQ(r, VELK_NO_REPLY);
        rig->sim.SetFaults({.splitPieces = c.pieces, .splitGapMs = 5});
        SetWaitTime(5000);
        const Bytes got = ReadBlock(5, r);
        EXPECT_EQ(r, VELK_OK);
        EXPECT_EQ(got, Block(0x50));
        rig->router->Reset();
    }
}

// 6. The far end hangs up while a command waits: it ends at once with 1, and
// so does every later command until the port is restarted.
TEST_F(RobustnessTest, AHangUpEndsTheWaitAndLaterCommandsUntilTheRestart) {
    rig->sim.SetFaults({.hangUp = true});
    SetWaitTime(10000);
    EXPECT_EQ(OpenLed(1), VELK_NOT_WRITTEN);
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(4, r), Bytes(16, 0xEE));
    EXPECT_EQ(r, VELK_NOT_WRITTEN);
    const uint8_t raw[1] = {0};
    EXPECT_EQ(WriteCommData(raw, 1), 0);

    rig->sim.ClearFaults();
    ASSERT_TRUE(rig->RestartLine());
    EXPECT_EQ(ReadBlock(4, r), Block(0x40));
    EXPECT_EQ(r, VELK_OK);
}

} // namespace
