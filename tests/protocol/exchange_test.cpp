// The serial exchange and its result codes, through real exchanges with the
// terminal simulator over a pseudo-terminal.
#include "commands/command.h"
#include "frames/frame.h"
#include "os/os.h"
#include "serial_rig.h"
#include "session/datagram.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

using velk::termsim::Faults;
using velk::test::Bytes;
using velk::test::SerialRig;
using velk::test::TerminalFrame;

namespace {

// The key bytes go into every keyed request unchanged, so the expected frames depend on them.
const uint8_t kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using ExchangeTest = velk::test::RigTest;

// Builds the frame the library should send for terminal 1, sized by FrameSize for the payload.
Bytes Request(uint8_t command, const Bytes& payload) {
    Bytes out(velk::proto::FrameSize(payload.size()));
    velk::proto::BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

// A keyed payload: target in byte 0, key type in byte 1, then the key in bytes 2 to 7, left at
// 0xFF to match the six bytes of kKey that every case passes, then the command's own data.
Bytes Keyed(uint8_t target, uint8_t keyType, const Bytes& rest) {
    Bytes p(8 + rest.size(), 0xFF);
    p[0] = target;
    p[1] = keyType;
    std::copy(rest.begin(), rest.end(), p.begin() + 8);
    return p;
}

// n bytes rising from `from` by one each, wrapping past 0xFF through the cast.
Bytes Counting(size_t n, uint8_t from) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

TEST_F(ExchangeTest, EveryCommandSendsItsRequestByteForByte) {
    uint8_t out[48] = {};
    const Bytes block = Counting(16, 0x10);
    const Bytes sector = Counting(48, 0x40);
    const Bytes trailer = {1, 2, 3, 4, 5, 6, 0xDE, 0xAD, 0xBE, 0xEF, 7, 8, 9, 10, 11, 12};
    // Only the low byte of a block, sector or key type argument goes out, so 0x105 sends 5 and
    // 0x101 sends 1; amounts go low byte first, 0x01020304 as 04 03 02 01.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        Bytes expected;
    } cases[] = {
        {"ReadCardSN",
         [&] { return ReadCardSN(1, out); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x06, 0x06, 0x00}},
        {"ReadBlockData, block 0x105 sends 0x05",
         [&] { return ReadBlockData(1, 0x105, 0, kKey, out); }, Request(0x07, Keyed(0x05, 0, {}))},
        {"WriteBlockData", [&] { return WriteBlockData(1, 4, 1, kKey, block.data()); },
         Request(0x08, Keyed(4, 1, block))},
        {"AddCash 100", [&] { return AddCash(1, 5, 0, kKey, 100); },
         Request(0x09, Keyed(5, 0, {0x64, 0x00, 0x00, 0x00}))},
        {"DecCash 2147483647", [&] { return DecCash(1, 5, 0, kKey, INT32_MAX); },
         Request(0x0A, Keyed(5, 0, {0xFF, 0xFF, 0xFF, 0x7F}))},
        {"AddCash 0", [&] { return AddCash(1, 5, 0, kKey, 0); },
         Request(0x09, Keyed(5, 0, {0x00, 0x00, 0x00, 0x00}))},
        {"InitBurse", [&] { return InitBurse(1, 6, 0x101, kKey, 0x01020304); },
         Request(0x0B, Keyed(6, 1, {0x04, 0x03, 0x02, 0x01}))},
        {"ReadSectorData", [&] { return ReadSectorData(1, 2, 0, kKey, out); },
         Request(0x0C, Keyed(2, 0, {}))},
        {"WriteSectorData", [&] { return WriteSectorData(1, 0x102, 0, kKey, sector.data()); },
         Request(0x0D, Keyed(2, 0, sector))},
        {"WriteSectorKey sends the trailer unchanged",
         [&] { return WriteSectorKey(1, 3, 0, kKey, trailer.data()); },
         Request(0x0E, Keyed(3, 0, trailer))},
        {"OpenLed",
         [] { return OpenLed(1); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x10, 0x10, 0x00}},
        {"CloseLed",
         [] { return CloseLed(1); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x0F, 0x0F, 0x00}},
        {"OpenBeep",
         [] { return OpenBeep(1); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x11, 0x11, 0x00}},
        {"CloseBeep",
         [] { return CloseBeep(1); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x12, 0x12, 0x00}},
    };
    for (const auto& c : cases) {
        // The count before the call shows that each command sends exactly one frame.
        const uint64_t before = rig->sim.FramesReceived();
        const int32_t r = c.call();
        // Only an answer of some kind matters here; the card's own result varies with the case.
        EXPECT_NE(r, VELK_NO_REPLY) << c.name;
        EXPECT_EQ(rig->sim.FramesReceived(), before + 1) << c.name;
        EXPECT_EQ(rig->sim.LastRequest(), c.expected) << c.name;
    }
}

TEST_F(ExchangeTest, ResultCodesFollowTheReply) {
    // Each fault is tried on a status command and on a command expecting six data bytes: a lone
    // status of 1 is a refusal for the first and too short a reply for the second.
    const struct {
        const char* name;
        Faults faults;
        int32_t status; // OpenLed: a status reply
        int32_t data;   // ReadCardSN: a data reply of 6 bytes
    } cases[] = {
        {"well-behaved", {}, VELK_OK, VELK_OK},
        {"another command byte", {.replyCommand = 0x40}, VELK_OTHER_REPLY, VELK_OTHER_REPLY},
        {"status 1 alone", {.forcedStatus = 1}, VELK_REFUSED, VELK_BAD_LENGTH},
        {"one payload byte short", {.shortReply = true}, VELK_BAD_LENGTH, VELK_BAD_LENGTH},
        {"answer in four pieces", {.splitPieces = 4, .splitGapMs = 15}, VELK_OK, VELK_OK},
        {"bytes after the reply", {.trailing = {0x00, 0x13, 0x37}}, VELK_OK, VELK_OK},
        {"a little late", {.delayMs = 100}, VELK_OK, VELK_OK},
        {"real-time record before the reply", {.unsolicitedFirst = true}, VELK_OK, VELK_OK},
        {"never", {.silent = true}, VELK_NO_REPLY, VELK_NO_REPLY},
    };
    // 300 ms leaves room for the 100 ms delay and keeps the silent case short.
    SetWaitTime(300);
    for (const auto& c : cases) {
        rig->sim.SetFaults(c.faults);
        uint8_t sn[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(OpenLed(1), c.status) << c.name;
        // The session stops waiting after every exchange, whatever ended it.
        EXPECT_FALSE(velk::g_pSession->Waiting()) << c.name;
        EXPECT_EQ(ReadCardSN(1, sn), c.data) << c.name;
        // Only a failed read is checked against the 0xEE filler, because a good one overwrites it.
        if (c.data != VELK_OK) {
            EXPECT_EQ(Bytes(sn, sn + 6), Bytes(6, 0xEE)) << c.name << ": buffer untouched";
        }
        rig->Pump(30); // let trailing bytes settle before the next case
        // Resets the host router so that no half-received frame runs into the next case.
        rig->router->Reset();
    }
    // The router kept the real-time records away from the session and handed them on.
    ASSERT_EQ(rig->terminalFrames.size(), 2u);
    // Byte 6 is the command byte, and 0x03 marks a real-time record.
    EXPECT_EQ(rig->terminalFrames[0][6], 0x03);
}

TEST_F(ExchangeTest, AByteCountOtherThanLengthPlusSixGivesSix) {
    // The simulator stays silent, so only the posted frame can answer.
    rig->sim.SetFaults({.silent = true});
    // An OpenLed reply carrying status 0.
    Bytes reply = TerminalFrame(0x10, {0x00});
    rig->DuringNextWait([&] { rig->PostToSession(reply); });
    EXPECT_EQ(OpenLed(1), VELK_OK) << "the frame as it is answers the request";
    // One extra byte makes the byte count one more than the length field plus six.
    reply.push_back(0x00);
    rig->DuringNextWait([&] { rig->PostToSession(reply); });
    EXPECT_EQ(OpenLed(1), VELK_BAD_LENGTH);
}

TEST_F(ExchangeTest, TerminalFramesDuringAWaitGoToTheHostAndEndTheWait) {
    // With a 5000 ms wait, only the posted frame can end each command quickly.
    SetWaitTime(5000);
    ASSERT_EQ(OpenLed(1), VELK_OK); // the session now holds an OpenLed reply
    rig->sim.SetFaults({.silent = true});
    for (uint8_t command : {0x03, 0x19, 0x34, 0x35, 0x36}) {
        rig->hostData.clear();
        // A terminal frame carrying 28 bytes, the size of one real-time record.
        const Bytes frame = TerminalFrame(command, Counting(28, 1));
        rig->DuringNextWait([&] { rig->PostToSession(frame); });
        // A wait ended by the timer gives 3; this one ends on the frame, and
        // the reply buffer holds no reply to this request.
        EXPECT_EQ(OpenLed(1), VELK_BAD_LENGTH) << int(command);
        EXPECT_FALSE(velk::g_pSession->Waiting());
        // Gives the router time to hand the frame to the host.
        rig->Pump(10);
        ASSERT_FALSE(rig->hostData.empty()) << int(command);
        // The host gets the frame byte for byte, after whatever came before it.
        EXPECT_EQ(rig->hostData.back(), frame) << int(command);
    }
}

TEST_F(ExchangeTest, APreviousReplyCannotPassForANewOne) {
    uint8_t sn[6] = {};
    // The session now holds a good ReadCardSN reply.
    ASSERT_EQ(ReadCardSN(1, sn), VELK_OK);
    rig->sim.SetFaults({.silent = true});
    rig->DuringNextWait([] { rig->PostToSession(TerminalFrame(0x03, Counting(28, 1))); });
    uint8_t again[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The frame ends the wait, but the stored earlier reply is not taken as the answer.
    EXPECT_EQ(ReadCardSN(1, again), VELK_BAD_LENGTH);
    EXPECT_EQ(Bytes(again, again + 6), Bytes(6, 0xEE));
}

TEST_F(ExchangeTest, QuitMetDuringTheWaitIsRemovedAndTheWaitGoesOn) {
    // The 50 ms delay keeps the command waiting long enough to meet the quit message.
    rig->sim.SetFaults({.delayMs = 50});
    // The quit message is queued on this thread before the command starts waiting.
    ASSERT_TRUE(velk::os::PostThreadMessage(velk::os::CurrentThreadId(), velk::os::kWmQuit, 0, 0));
    EXPECT_EQ(OpenLed(1), VELK_OK);
    velk::os::Msg m;
    // Nothing left in the queue is a quit message.
    while (velk::os::PeekMessage(m))
        EXPECT_NE(m.msg, velk::os::kWmQuit);
}

TEST_F(ExchangeTest, ByModeCommandsUseTheSerialExchangeInSerialMode) {
    using velk::proto::Transport;
    // In serial mode the ByMode choice sends the same frame as OpenLed.
    EXPECT_EQ(
        velk::proto::RunStatusCommand(*velk::g_pSession, Transport::ByMode, 1, 0x10, nullptr, 0),
        VELK_OK);
    EXPECT_EQ(rig->sim.LastRequest(),
              Bytes({0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x10, 0x10, 0x00}));
}

TEST_F(ExchangeTest, WaitTimeIsSettledAtTheNextCommand) {
    const struct {
        uint32_t set;
        uint32_t used;
    } cases[] = {{0, 5000}, {10001, 5000}, {0xFFFFFFFF, 5000}, {10000, 10000}, {300, 300}};
    for (const auto& c : cases) {
        SetWaitTime(c.set);
        // SetWaitTime stores the value as given; only the next command settles it.
        EXPECT_EQ(velk::g_pSession->WaitTime(), c.set);
        EXPECT_EQ(OpenLed(1), VELK_OK);
        EXPECT_EQ(velk::g_pSession->WaitTime(), c.used) << c.set;
    }
}

TEST_F(ExchangeTest, MissingBuffersAreRefusedWithoutSending) {
    uint8_t out[48] = {};
    const uint64_t before = rig->sim.FramesReceived();
    EXPECT_EQ(ReadCardSN(1, nullptr), VELK_OUT_OF_RANGE);
    EXPECT_EQ(ReadBlockData(1, 4, 0, nullptr, out), VELK_OUT_OF_RANGE);
    EXPECT_EQ(ReadBlockData(1, 4, 0, kKey, nullptr), VELK_OUT_OF_RANGE);
    EXPECT_EQ(WriteBlockData(1, 4, 0, kKey, nullptr), VELK_OUT_OF_RANGE);
    EXPECT_EQ(AddCash(1, 4, 0, nullptr, 1), VELK_OUT_OF_RANGE);
    EXPECT_EQ(ReadSectorData(1, 1, 0, kKey, nullptr), VELK_OUT_OF_RANGE);
    EXPECT_EQ(WriteSectorData(1, 1, 0, nullptr, out), VELK_OUT_OF_RANGE);
    EXPECT_EQ(WriteSectorKey(1, 1, 0, kKey, nullptr), VELK_OUT_OF_RANGE);
    // Gives any frame sent by mistake time to reach the simulator before counting.
    rig->Pump(50);
    EXPECT_EQ(rig->sim.FramesReceived(), before);
}

// A negative amount would turn an add into a subtraction and back: refused
// before anything goes out.
TEST_F(ExchangeTest, NegativeAmountsAreRefusedWithoutSending) {
    const uint64_t before = rig->sim.FramesReceived();
    // INT32_MIN is refused like the others.
    for (int32_t amount : {-1, -100, INT32_MIN}) {
        EXPECT_EQ(AddCash(1, 5, 0, kKey, amount), VELK_OUT_OF_RANGE) << amount;
        EXPECT_EQ(DecCash(1, 5, 0, kKey, amount), VELK_OUT_OF_RANGE) << amount;
        EXPECT_EQ(InitBurse(1, 5, 0, kKey, amount), VELK_OUT_OF_RANGE) << amount;
    }
    rig->Pump(50);
    EXPECT_EQ(rig->sim.FramesReceived(), before);
}

TEST_F(ExchangeTest, ClosedPortGivesOneAndNoWait) {
    // StopComm returns nonzero when it closes the port.
    ASSERT_NE(StopComm(), 0);
    const uint64_t before = rig->sim.FramesReceived();
    SetWaitTime(5000);
    EXPECT_EQ(OpenLed(1), VELK_NOT_WRITTEN);
    uint8_t sn[6];
    EXPECT_EQ(ReadCardSN(1, sn), VELK_NOT_WRITTEN);
    // The session keeps the result of the last command.
    EXPECT_EQ(velk::g_pSession->Result(), VELK_NOT_WRITTEN);
    // StartComm returns 1 once the port is open again.
    ASSERT_EQ(StartComm(rig->sim.LinePath().c_str(), "115200,n,8,0"), 1);
    // Nothing reached the simulator while the port was closed.
    EXPECT_EQ(rig->sim.FramesReceived(), before);
    EXPECT_EQ(OpenLed(1), VELK_OK);
}

// Host helpers through their exports (the session is only a gate).
TEST_F(ExchangeTest, HostFrameExportsWorkWithASession) {
    // A record frame whose payload is the 30 bytes 1 to 30.
    Bytes frame = TerminalFrame(0x03, Counting(30, 1));
    uint8_t dest[30] = {};
    EXPECT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size()), dest, 30), VELK_OK);
    EXPECT_EQ(Bytes(dest, dest + 30), Counting(30, 1));
    // Asking for one byte more than the payload holds fails with VELK_BAD_LENGTH.
    EXPECT_EQ(GetData(frame.data(), static_cast<int32_t>(frame.size()), dest, 31), VELK_BAD_LENGTH);
    int32_t records = 0;
    EXPECT_EQ(GetRealTimeRecord(frame.data(), static_cast<int32_t>(frame.size()), dest, &records),
              VELK_OK);
    EXPECT_EQ(records, 1);
    int32_t size = static_cast<int32_t>(frame.size());
    const uint8_t answer[1] = {0x00};
    // Rewrites the frame in place as the answer to itself with the single byte, and updates size
    // to the new length.
    EXPECT_EQ(PackResponseByte(frame.data(), &size, answer, 1), VELK_OK);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + size), TerminalFrame(0x03, {0x00}));
}

TEST(NetworkModeSession, SerialCommandsFailWithOneWithoutWaiting) {
    // A host window whose procedure ignores every message.
    const VelkWnd host = VelkCreateWindow(
        [](VelkWnd, uint32_t, uintptr_t, intptr_t, void*) -> intptr_t { return 0; }, nullptr);
    // The second argument of OpenVelk selects the mode, here network mode.
    ASSERT_EQ(OpenVelk(host, 1), 1);
    SetWaitTime(5000);
    uint8_t out[48] = {};
    EXPECT_EQ(ReadCardSN(1, out), VELK_NOT_WRITTEN);
    EXPECT_EQ(ReadBlockData(1, 4, 0, kKey, out), VELK_NOT_WRITTEN);
    EXPECT_EQ(WriteSectorData(1, 1, 0, kKey, out), VELK_NOT_WRITTEN);
    EXPECT_EQ(AddCash(1, 4, 0, kKey, 1), VELK_NOT_WRITTEN);
    EXPECT_EQ(OpenLed(1), VELK_NOT_WRITTEN);
    EXPECT_EQ(CloseBeep(1), VELK_NOT_WRITTEN);
    // A command that chooses its exchange by mode goes to the network one,
    // which has no connection yet.
    using velk::proto::Transport;
    EXPECT_EQ(
        velk::proto::RunStatusCommand(*velk::g_pSession, Transport::ByMode, 1, 0x10, nullptr, 0),
        VELK_NO_REPLY);
    // The library is closed before its host window is destroyed.
    CloseVelk();
    VelkDestroyWindow(host);
}

} // namespace
