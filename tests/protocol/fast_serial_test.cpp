// Reply assembly and frame-end delivery over a real pseudo-terminal with the
// terminal simulator: replies cut anywhere, frames back to back, noise around
// them, a frame longer than the reply buffer and a reply that never completes,
// with the options off (the host routes replies), on (the host does nothing)
// and on with a host that still routes replies. Raw bytes reach the host
// unchanged in every mode.
#include "frame_assembler.h"
#include "frames/frame.h"
#include "serial_rig.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>

using velk::host::FrameAssembler;
using velk::termsim::Faults;
using velk::test::Bytes;
using velk::test::TerminalFrame;

namespace {

const uint8_t kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t kBlockReplySize = 25;  // ReadBlockData: 16 data bytes
constexpr size_t kRecordFrameSize = 37; // a real-time record: one 28-byte record

enum class Mode { HostRoutes, Library, LibraryAndHostRoutes };

std::string ModeName(const testing::TestParamInfo<Mode>& info) {
    switch (info.param) {
    case Mode::HostRoutes:
        return "OptionsOffHostRoutes";
    case Mode::Library:
        return "OptionsOnHostDoesNothing";
    case Mode::LibraryAndHostRoutes:
        return "OptionsOnHostStillRoutes";
    }
    return "";
}

Bytes Block(uint8_t first) {
    Bytes b(16);
    for (uint8_t i = 0; i < 16; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// A sound frame from terminal 1 of exactly `size` bytes.
Bytes LongFrame(uint8_t command, size_t size) {
    Bytes payload(size - velk::proto::kOverheadBytes);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7 + 1);
    return TerminalFrame(command, payload);
}

// Pumps until the host has received `bytes` bytes (or a generous guard).
size_t PumpUntilHostHas(velk::test::SerialRig& rig, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    const auto guard = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        size_t got = 0;
        for (const Bytes& b : rig.hostData)
            got += b.size();
        if (got >= bytes || Clock::now() > guard) return got;
        rig.Pump(5);
    }
}

void SetOptions(int value) {
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, value), 1);
    ASSERT_EQ(VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, value), 1);
}

class FastSerialTest : public velk::test::RigTest, public testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        RigTest::SetUp();
        rig->sim.WithTerminal([](velk::termsim::Terminal& t) {
            velk::termsim::MifareCard::Block b4{};
            const Bytes data = Block(0x40);
            std::copy(data.begin(), data.end(), b4.begin());
            t.Card().SetRaw(4, b4);
        });
        SetOptions(GetParam() == Mode::HostRoutes ? 0 : 1);
        rig->routeReplies = GetParam() != Mode::Library;
        SetWaitTime(5000); // a hang guard: only the cases that must end on the timer do
    }

    static Bytes ReadBlock(int32_t& result) {
        Bytes out(16, 0xEE);
        result = ReadBlockData(1, 4, 0, kKey, out.data());
        return out;
    }
    static size_t HostBytes(size_t bytes) { return PumpUntilHostHas(*rig, bytes); }
    // The frames in everything the host received, as one stream.
    static std::vector<Bytes> HostFrames() {
        FrameAssembler a(velk::proto::kMaxFrameSize);
        std::vector<Bytes> frames;
        for (const Bytes& b : rig->hostData)
            a.Feed(b.data(), b.size(),
                   [&](const uint8_t* f, size_t size) { frames.emplace_back(f, f + size); });
        return frames;
    }
    static void ClearHost() {
        rig->hostData.clear();
        rig->terminalFrames.clear();
        rig->router->Reset();
    }
};

// Every reply passes however the line cuts it up or whatever surrounds it;
// the host receives every byte, and a real-time record exactly once.
TEST_P(FastSerialTest, RepliesPassWhateverTheCutsAndTheNoise) {
    const Bytes noise = {0xA5, 0xA5, 0x01, 0x00, 0x30, 0x00, 0x5A}; // a false header among others
    struct Case {
        const char* name;
        Faults faults;
        size_t extraBytes; // on the line besides the reply
        int records;       // real-time records among them
    } cases[] = {
        {"whole", {}, 0, 0},
        {"three pieces", {.splitPieces = 3, .splitGapMs = 2}, 0, 0},
        {"byte by byte", {.splitPieces = 25, .splitGapMs = 0}, 0, 0},
        {"noise behind", {.trailing = noise}, noise.size(), 0},
        {"noise in front", {.leading = noise}, noise.size(), 0},
        {"noise around, cut",
         {.splitPieces = 4, .splitGapMs = 1, .trailing = noise, .leading = noise},
         2 * noise.size(),
         0},
        {"record back to back",
         {.unsolicitedFirst = true, .unsolicitedGapMs = 0},
         kRecordFrameSize,
         1},
        {"record first", {.unsolicitedFirst = true, .unsolicitedGapMs = 15}, kRecordFrameSize, 1},
    };
    for (const Case& c : cases) {
        ClearHost();
        rig->sim.SetFaults(c.faults);
        int32_t r = -1;
        EXPECT_EQ(ReadBlock(r), Block(0x40)) << c.name;
        EXPECT_EQ(r, VELK_OK) << c.name;
        const size_t expected = kBlockReplySize + c.extraBytes;
        EXPECT_EQ(HostBytes(expected), expected) << c.name;
        int records = 0, replies = 0;
        for (const Bytes& f : HostFrames()) {
            records += f[velk::proto::kCommandOffset] == 0x03;
            replies += f[velk::proto::kCommandOffset] == 0x07;
        }
        EXPECT_EQ(records, c.records) << c.name;
        EXPECT_EQ(replies, 1) << c.name;
        if (GetParam() != Mode::Library) {
            EXPECT_EQ(rig->terminalFrames.size(), static_cast<size_t>(c.records)) << c.name;
        }
    }
}

// Several commands in a row, each reply with noise behind it: the noise of
// one reply never spoils the next.
TEST_P(FastSerialTest, CommandsBackToBackWithNoiseBetween) {
    rig->sim.SetFaults({.trailing = {0xA5, 0x00, 0xA5, 0xA5}});
    for (int i = 0; i < 5; ++i) {
        int32_t r = -1;
        EXPECT_EQ(ReadBlock(r), Block(0x40)) << i;
        EXPECT_EQ(r, VELK_OK) << i;
        uint8_t sn[6] = {};
        EXPECT_EQ(ReadCardSN(1, sn), VELK_OK) << i;
    }
}

// A frame longer than the 3000-byte reply buffer: the host gets all of it,
// it holds nothing up, and as a reply it is judged as a host-posted one is.
TEST_P(FastSerialTest, AFrameLongerThanTheReplyBufferIsNotLost) {
    const Bytes upload = LongFrame(0x19, 3500);
    rig->sim.SendBytes(upload);
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(r), Block(0x40));
    EXPECT_EQ(r, VELK_OK);
    EXPECT_GE(HostBytes(upload.size() + kBlockReplySize), upload.size() + kBlockReplySize);
    const std::vector<Bytes> frames = HostFrames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), upload), 1);

    // The same length as a reply: the session keeps its first 3000 bytes and
    // the length check fails (6). The host's router keeps frames of up to
    // 3000 bytes, so without reply assembly it never arrives (3).
    rig->sim.SetFaults({.silent = true});
    const Bytes longReply = LongFrame(0x07, 3500);
    rig->DuringNextWait([&] { rig->sim.SendBytes(longReply); });
    SetWaitTime(GetParam() == Mode::HostRoutes ? 500 : 5000);
    ReadBlock(r);
    EXPECT_EQ(r, GetParam() == Mode::HostRoutes ? VELK_NO_REPLY : VELK_BAD_LENGTH);
}

// A reply that never completes ends with 3, and its remains do not spoil the
// next reply.
TEST_P(FastSerialTest, AReplyThatNeverCompletesEndsWith3) {
    SetWaitTime(300);
    for (int cut : {1, 10, 24}) {
        rig->sim.SetFaults({.truncateBy = cut});
        int32_t r = -1;
        EXPECT_EQ(ReadBlock(r), Bytes(16, 0xEE)) << cut;
        EXPECT_EQ(r, VELK_NO_REPLY) << cut;
    }
    rig->sim.ClearFaults();
    SetWaitTime(5000);
    int32_t r = -1;
    EXPECT_EQ(ReadBlock(r), Block(0x40));
    EXPECT_EQ(r, VELK_OK);
}

INSTANTIATE_TEST_SUITE_P(Modes, FastSerialTest,
                         testing::Values(Mode::HostRoutes, Mode::Library,
                                         Mode::LibraryAndHostRoutes),
                         ModeName);

// A host that still routes replies while the library assembles them posts
// every reply a second time, possibly while a later command waits. Those
// frames are duplicates: they never pass for the later command's reply.
class DuplicateTest : public velk::test::RigTest {};

TEST_F(DuplicateTest, AReplyPostedBackLateIsADuplicateNotTheNextReply) {
    SetOptions(1);
    SetWaitTime(5000);
    // The host holds on to what it receives during the first command...
    rig->routeReplies = false;
    uint8_t first[6] = {};
    ASSERT_EQ(ReadCardSN(1, first), VELK_OK);
    ASSERT_EQ(PumpUntilHostHas(*rig, 15), 15u);
    // ...and routes it only while the next command waits for a terminal that
    // no longer answers: the old reply reaches the session during that wait.
    const std::vector<Bytes> held = rig->hostData;
    rig->sim.SetFaults({.silent = true});
    rig->DuringNextWait([&] {
        for (const Bytes& b : held)
            rig->router->OnHostData(b.data(), b.size());
    });
    SetWaitTime(400);
    uint8_t second[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ReadCardSN(1, second), VELK_NO_REPLY);
    EXPECT_EQ(rig->router->FramesPosted(), 1u);
    EXPECT_EQ(Bytes(second, second + 6), Bytes(6, 0xEE));

    // A frame the session never saw on the line is no duplicate: it still
    // ends a wait, as a host-posted frame always has.
    SetWaitTime(5000);
    const Bytes injected = TerminalFrame(0x06, {9, 8, 7, 6, 5, 4});
    rig->DuringNextWait([&] { rig->PostToSession(injected); });
    EXPECT_EQ(ReadCardSN(1, second), VELK_OK);
    EXPECT_EQ(Bytes(second, second + 6), Bytes({9, 8, 7, 6, 5, 4}));
}

} // namespace
