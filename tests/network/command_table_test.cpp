// Every record, configuration and list export sends its frame and judges its
// reply, on the serial line (pseudo-terminal) and over TCP (loopback), against
// the one simulated terminal.
#include "net_rig.h"
#include "serial_rig.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using velk::termsim::Faults;
using velk::termsim::Simulator;
using velk::termsim::Terminal;
using velk::test::Bytes;
using velk::test::Frame;

namespace {

// Runs one table of export calls against a simulated terminal, once over the serial rig and once
// over the TCP rig. Each Case pairs an export call with the exact request frame it must send and
// the result expected under three fault settings: none, every reply a bare status 1, and every
// reply naming command 0x77. Before each run, RunTable resets through the callback, seeds three
// swipe records and sets the faults. It then makes the call and waits until the simulator has
// received exactly that frame.
constexpr int32_t kAddr = 1;

// Gives the bytes from, from + 1 and so on, wrapping past 0xFF, so each buffer's content can be
// recognised inside the frame.
Bytes Counting(size_t n, uint8_t from) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// a is taken by value, and it is returned with b appended.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::function<int32_t()> call;
    Bytes request;
    int32_t ok;      // well-behaved terminal
    int32_t refused; // every reply a bare status byte 1
    int32_t other;   // every reply carries command byte 0x77
    // Runs only after the fault-free run; left null when the reply needs no further check.
    std::function<void(Simulator&)> check = nullptr;
};

void RunTable(Simulator& sim, bool network, const std::function<void()>& reset) {
    // Buffers the exports read from or write to.
    const Bytes b3 = Counting(3, 0x30), b4 = Counting(4, 0xC0), b5 = Counting(5, 0x50);
    const Bytes b6 = Counting(6, 0x60), b7 = Counting(7, 0x70), b8 = Counting(8, 0x80);
    const Bytes b8b = Counting(8, 0x88), b12 = Counting(12, 0x12), b16 = Counting(16, 0x16);
    const Bytes b21 = Counting(21, 0x21), b23 = Counting(23, 0x23), b33 = Counting(33, 0x33);
    const Bytes b60 = Counting(60, 0x60), b255 = Counting(255, 1), b258 = Counting(258, 2);
    // Passed by pointer to the exports that take one 16-bit word; their frames carry it low byte
    // first, as {5, 1}.
    const uint16_t word = 0x0105;
    // The two list downloads' buffers: an eight-byte head followed by ten or fourteen counting
    // bytes.
    const Bytes ic = Join({2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}, Counting(10, 1));
    const Bytes id = Join({1, 0, 0, 0, 0, 0, 0, 0}, Counting(14, 0x40));
    uint8_t out[600] = {};
    int32_t count = 0;
    // listCount and flag start non-zero, so the checks for 0 show that the exports wrote them.
    uint32_t listCount = 0xEEEE;
    uint8_t flag = 0xEE;
    auto P = [](const Bytes& b) { return b.data(); };
    // S, R and O are the results expected in the ok, refused and other columns of most cases.
    const int32_t S = VELK_OK, R = VELK_REFUSED, O = VELK_OTHER_REPLY;
    // DeleteRecord awaits no reply on the serial line: written is all it can tell.
    const int32_t deleteRefused = network ? R : S, deleteOther = network ? O : S;

    // Frame(command, payload) gives most expected requests; five are written out byte for byte.
    // Integer arguments go out low byte first, cut to the width the command sends.
    // SetTerminalAppType keeps only 0xFF of 0x1FF, and SetTerminalFlag sends {3, 2} for 0x10203.
    // SetServerPort sends {0x45, 0x23} for 0x12345, and CardIsBlackOrWhite's 258 appears as 02 01
    // 00 00.
    const Case cases[] = {
        {"RecvRecord",
         [&] {
             // count is set on every call, so each run starts RecvRecord from the same value; the
             // check expects 3, the number of swipes seeded before every run.
             count = 20;
             return RecvRecord(kAddr, &count, out, sizeof out);
         },
         {0xA5, 0xA5, 0x01, 0x00, 0x05, 0x00, 0x01, 0x14, 0x00, 0x15, 0x00},
         S,
         S,
         O,
         [&](Simulator&) { EXPECT_EQ(count, 3); }},
        {"DeleteRecord", [] { return DeleteRecord(kAddr, 2); }, Frame(0x02, {2, 0}), S,
         deleteRefused, deleteOther},
        {"Re_RecvRecord", [&] { return Re_RecvRecord(kAddr, 3, out, sizeof out); },
         Frame(0x04, {3, 0, 0, 0}), VELK_RECORD_OUTCOME, VELK_RECORD_OUTCOME, O},
        {"ClearRecord", [] { return ClearRecord(kAddr); }, Frame(0x05, {}), S, R, O,
         [](Simulator& sim) {
             // ClearRecord must leave the terminal with none of the three seeded records.
             EXPECT_EQ(sim.WithTerminal([](Terminal& t) { return t.Records().Size(); }), 0u);
         }},
        {"TerminalOutFactorySet", [&] { return TerminalOutFactorySet(kAddr, P(b21)); },
         Frame(0x1E, Join(b21, {0})), S, R, O},
        {"ConfigTerminalParam", [&] { return ConfigTerminalParam(kAddr, P(b23)); },
         Frame(0x1F, b23), S, R, O,
         [&](Simulator& sim) {
             // The 23 bytes sent by ConfigTerminalParam must now be the terminal's stored
             // parameters.
             EXPECT_EQ(sim.WithTerminal([](Terminal& t) {
                 return Bytes(t.Settings().param.begin(), t.Settings().param.end());
             }),
                       b23);
         }},
        {"SetTerminalAppType", [] { return SetTerminalAppType(kAddr, 0x1FF); }, Frame(0x20, {0xFF}),
         S, R, O},
        {"SetTerminalFlag", [] { return SetTerminalFlag(kAddr, 0x10203); }, Frame(0x21, {3, 2}), S,
         R, O},
        {"SetTerminalCommType", [&] { return SetTerminalCommType(kAddr, P(b3)); }, Frame(0x22, b3),
         S, R, O},
        {"SetAddress",
         [] { return SetAddress(kAddr, 0x0102); },
         {0xA5, 0xA5, 0x01, 0x00, 0x05, 0x00, 0x23, 0x02, 0x01, 0x26, 0x00},
         S,
         R,
         O},
        {"SetRecordMode", [&] { return SetRecordMode(kAddr, &word); }, Frame(0x24, {5, 1}), S, R,
         O},
        {"SetResponseTime", [&] { return SetResponseTime(kAddr, &word); }, Frame(0x25, {5, 1}), S,
         R, O},
        {"SetCardInterval", [&] { return SetCardInterval(kAddr, &word); }, Frame(0x26, {5, 1}), S,
         R, O},
        {"SetLock", [&] { return SetLock(kAddr, &word); }, Frame(0x27, {5, 1}), S, R, O},
        {"SetCardOverTime", [&] { return SetCardOverTime(kAddr, &word); }, Frame(0x28, {5, 1}), S,
         R, O},
        {"SetAccessMode", [] { return SetAccessMode(kAddr, 0x102); }, Frame(0x29, {2}), S, R, O},
        {"SetBlackOrWhiteVersion", [] { return SetBlackOrWhiteVersion(kAddr, 0x01020304); },
         Frame(0x2A, {4, 3, 2, 1}), S, R, O},
        {"GetTerminalParam",
         [&] { return GetTerminalParam(kAddr, out); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2B, 0x2B, 0x00},
         S,
         VELK_BAD_LENGTH,
         O,
         [&](Simulator& sim) {
             // The 23 bytes placed in out must equal the terminal's stored parameters.
             EXPECT_EQ(Bytes(out, out + 23), sim.WithTerminal([](Terminal& t) {
                 return Bytes(t.Settings().param.begin(), t.Settings().param.end());
             }));
         }},
        {"AuthGroup", [&] { return AuthGroup(kAddr, P(b255)); }, Frame(0x2C, b255), S, R, O},
        {"AuthGrade", [&] { return AuthGrade(kAddr, P(b255)); }, Frame(0x2C, b255), S, R, O},
        {"InitTerminal",
         [] { return InitTerminal(kAddr); },
         {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x2E, 0x2E, 0x00},
         S,
         R,
         O},
        {"SetTerminalKey", [&] { return SetTerminalKey(kAddr, P(b8), P(b8b)); },
         Frame(0x37, Join(b8, b8b)), S, R, O},
        {"SetTerminalTime", [&] { return SetTerminalTime(kAddr, P(b7)); }, Frame(0x38, b7), S, R,
         O},
        {"ComminateTest", [&] { return ComminateTest(kAddr, out); }, Frame(0x39, {}), S, R, O,
         [&](Simulator&) {
             EXPECT_EQ(Bytes(out, out + 4), Bytes({'V', 'E', 'L', 'K'}));
         }},
        {"SetTerminalIp", [&] { return SetTerminalIp(kAddr, P(b12)); }, Frame(0x3C, b12), S, R, O},
        {"SetTerminalMac", [&] { return SetTerminalMac(kAddr, P(b6)); }, Frame(0x3D, b6), S, R, O},
        {"SetTerminalPort", [] { return SetTerminalPort(kAddr, 0x1F50); },
         Frame(0x3E, {0x50, 0x1F}), S, R, O},
        {"SetServerIp", [&] { return SetServerIp(kAddr, P(b4)); }, Frame(0x3F, b4), S, R, O},
        {"SetServerPort", [] { return SetServerPort(kAddr, 0x12345); }, Frame(0x40, {0x45, 0x23}),
         S, R, O},
        {"SetPinIdAndPd", [] { return SetPinIdAndPd(kAddr, 0x0102, 0x0304); },
         Frame(0x41, {2, 1, 4, 3}), S, R, O},
        {"SetTerminalQuota", [] { return SetTerminalQuota(kAddr, 0x1A1B, 0x2A2B); },
         Frame(0x42, {0x1B, 0x1A, 0x2B, 0x2A}), S, R, O},
        {"SetWuXianAddress", [] { return SetWuXianAddress(kAddr, 0x0709); }, Frame(0x43, {9, 7}), S,
         R, O},
        {"SetTerminalCardSector", [&] { return SetTerminalCardSector(kAddr, P(b5)); },
         Frame(0x44, b5), S, R, O},
        {"DownLoadFont", [&] { return DownLoadFont(kAddr, P(b258)); }, Frame(0x45, b258), S, R, O},
        {"GetTerminalSN", [&] { return GetTerminalSN(kAddr, out); }, Frame(0x46, {}), S, R, O,
         [&](Simulator&) {
             EXPECT_EQ(Bytes(out, out + 2), Bytes({'V', 'K'}));
         }},
        {"SetTerminalSN", [&] { return SetTerminalSN(kAddr, P(b8)); }, Frame(0x47, b8), S, R, O},
        {"SetCardTimeSegment", [&] { return SetCardTimeSegment(kAddr, P(b33)); }, Frame(0x49, b33),
         S, R, O},
        {"SetBeepTime", [&] { return SetBeepTime(kAddr, P(b60)); }, Frame(0x50, b60), S, R, O},
        {"SetAccessValidTime", [&] { return SetAccessValidTime(kAddr, P(b5)); }, Frame(0x51, b5), S,
         R, O},
        {"SetSuperPassword", [&] { return SetSuperPassword(kAddr, P(b8)); }, Frame(0x52, b8), S, R,
         O},
        {"SetLCDTitle", [&] { return SetLCDTitle(kAddr, P(b16)); }, Frame(0x52, b16), S, R, O,
         [&](Simulator& sim) {
             // The 16 title bytes must be stored as the terminal's LCD title.
             EXPECT_EQ(sim.WithTerminal([](Terminal& t) {
                 return Bytes(t.Settings().lcdTitle.begin(), t.Settings().lcdTitle.end());
             }),
                       b16);
         }},
        {"DownLoadIcBlackOrWhite", [&] { return DownLoadIcBlackOrWhite(kAddr, P(ic)); },
         Frame(0x2F, ic), S, R, O},
        {"CardIsBlackOrWhite",
         [&] { return CardIsBlackOrWhite(kAddr, 258, &flag); },
         {0xA5, 0xA5, 0x01, 0x00, 0x07, 0x00, 0x30, 0x02, 0x01, 0x00, 0x00, 0x33, 0x00},
         S,
         R,
         O,
         [&](Simulator&) { EXPECT_EQ(flag, 0); }},
        {"DownLoadIDBlackOrWhite", [&] { return DownLoadIDBlackOrWhite(kAddr, P(id)); },
         Frame(0x31, id), S, R, O},
        {"ClearBlackOrWhite", [] { return ClearBlackOrWhite(kAddr); }, Frame(0x32, {}), S, R, O},
        {"GetBlackOrWhiteCount", [&] { return GetBlackOrWhiteCount(kAddr, &listCount); },
         Frame(0x33, {}), S, R, O, [&](Simulator&) { EXPECT_EQ(listCount, 0u); }},
    };

    for (const Case& c : cases) {
        // Each case runs three times, once per fault setting, each with its own expected result.
        const struct {
            const char* how;
            Faults faults;
            int32_t expected;
        } runs[] = {{"well-behaved", {}, c.ok},
                    {"refused", {.forcedStatus = 1}, c.refused},
                    {"another command", {.replyCommand = 0x77}, c.other}};
        for (const auto& run : runs) {
            // The reset comes before the swipes are seeded, so every run sees the same three
            // records.
            reset();
            // Three swipes with the same card number and the terminal's own clock give RecvRecord
            // its three records.
            sim.WithTerminal([](Terminal& t) {
                const uint8_t uid[4] = {1, 2, 3, 4};
                for (int i = 0; i < 3; ++i)
                    t.Records().AddSwipe(uid, t.Settings().clock.data());
            });
            sim.SetFaults(run.faults);
            // Frames are counted from here, so the checks below see only this call's frames.
            const uint64_t before = sim.FramesReceived();
            EXPECT_EQ(c.call(), run.expected) << c.name << ", " << run.how;
            // DeleteRecord on the serial line does not wait: its frame may still be on its way.
            for (int i = 0;
                 i < 2500 && (sim.FramesReceived() == before || sim.LastRequest() != c.request);
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The poll above waits up to 2500 rounds of 2 ms, about 5 seconds, for a new frame
            // equal to the request; afterwards exactly one frame must have arrived, so a repeated
            // or extra request fails here.
            EXPECT_EQ(sim.FramesReceived(), before + 1) << c.name << ", " << run.how;
            EXPECT_EQ(sim.LastRequest(), c.request) << c.name;
            // State checks run only when no fault was set, and only for cases that have one.
            if (run.faults.Any() || !c.check) continue;
            c.check(sim);
        }
    }
}

using SerialCommands = velk::test::RigTest;
using NetCommands = velk::test::NetTest;

TEST_F(SerialCommands, EveryCommandSendsItsFrameAndJudgesItsReply) {
    // The serial reset clears the rig and then the simulated terminal, as two separate steps.
    RunTable(rig->sim, false, [] {
        rig->Reset();
        velk::test::ResetTerminal(rig->sim);
    });
}

TEST_F(NetCommands, EveryCommandSendsItsFrameAndJudgesItsReply) {
    // The network rig's Reset reports failure, and the assertion stops the run when it does.
    RunTable(rig->sim, true, [] { ASSERT_TRUE(rig->Reset()); });
}

} // namespace
