// The fingerprint module commands: the module packet, the frames on the
// wire, and the nine exports against the simulated module (enrolment,
// search, the module's error codes, the template upload as 0x19 frames, the
// fingerprint card), in serial and network mode.
#include "commands/finger_commands.h"
#include "commands/finger_packet.h"
#include "frames/frame.h"
#include "serial_rig.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using velk::proto::BuildModulePacket;
using velk::proto::ModulePacket;
using velk::proto::ParseModulePacket;
using velk::termsim::FingerModule;
using velk::termsim::Terminal;
using velk::test::Bytes;

namespace {

// The module address, which each export writes into its module packet.
constexpr int32_t kAddr = 1;

// Builds a module packet of body plus kPacketOverhead bytes, addressed to 1 unless told otherwise.
Bytes Packet(uint8_t type, const Bytes& body, uint32_t address = 1) {
    Bytes out(body.size() + velk::proto::kPacketOverhead);
    BuildModulePacket(out.data(), out.size(), address, type, body.data(), body.size());
    return out;
}

TEST(FingerPacket, BuildsTheModuleLayout) {
    // The image command to address 1.
    EXPECT_EQ(Packet(0x01, {0x01}),
              (Bytes{0xEF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x01, 0x00, 0x05}));
    // Address low byte first; length and checksum high byte first.
    Bytes big = {0xEF, 0x01, 0x78, 0x56, 0x34, 0x12, 0x07, 0x01, 0x2E};
    big.insert(big.end(), 300, 0x01);
    // The length is 0x012E, that is 300 body bytes plus the 2 checksum bytes, and the checksum
    // adds type, both length bytes and each body byte.
    const unsigned sum = 0x07 + 0x01 + 0x2E + 300;
    big.push_back(static_cast<uint8_t>(sum >> 8));
    big.push_back(static_cast<uint8_t>(sum));
    EXPECT_EQ(Packet(0x07, Bytes(300, 0x01), 0x12345678), big);
    uint8_t small[11];
    // One body byte needs twelve bytes, so an eleven-byte buffer makes the builder return 0.
    EXPECT_EQ(BuildModulePacket(small, sizeof small, 1, 1, small, 1), 0u);
}

TEST(FingerPacket, ParsesWholePacketsAndRefusesMalformedOnes) {
    const Bytes good = Packet(0x02, {0x10, 0x20, 0x30}, 0xAABBCCDD);
    ModulePacket p;
    Bytes trailing = good;
    trailing.push_back(0x99);
    // The parser returns the bytes the packet used, so a trailing byte is left out of the count.
    ASSERT_EQ(ParseModulePacket(trailing.data(), trailing.size(), p), good.size());
    EXPECT_EQ(p.address, 0xAABBCCDDu);
    EXPECT_EQ(p.type, 0x02);
    EXPECT_EQ(Bytes(p.body, p.body + p.bodySize), (Bytes{0x10, 0x20, 0x30}));

    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    // Byte 9 is the first body byte, after two lead bytes, four of address, one of type and two of
    // length, which also counts the two checksum bytes and so cannot be below 2.
    const Case cases[] = {
        {"wrong lead byte", [](Bytes& b) { b[0] = 0xEE; }},
        {"wrong second lead byte", [](Bytes& b) { b[1] = 0x02; }},
        {"checksum off by one", [](Bytes& b) { b.back() ^= 1; }},
        {"body byte changed", [](Bytes& b) { b[9] ^= 0x40; }},
        {"length below 2", [](Bytes& b) { b[7] = 0, b[8] = 1; }},
        {"length beyond the bytes", [](Bytes& b) { b[8] += 1; }},
        {"length far beyond the bytes", [](Bytes& b) { b[7] = 0xFF; }},
        {"cut short", [](Bytes& b) { b.pop_back(); }},
        {"header only", [](Bytes& b) { b.resize(9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.spoil(b);
        EXPECT_EQ(ParseModulePacket(b.data(), b.size(), p), 0u);
    }
    // A null buffer gives 0 whatever size goes with it.
    EXPECT_EQ(ParseModulePacket(nullptr, 20, p), 0u);
}

class FingerTest : public velk::test::RigTest {
  protected:
    void SetUp() override {
        RigTest::SetUp();
        rig->sim.WithTerminal([](Terminal& t) {
            // A fresh module for each test, and the finger command handlers put back on the
            // terminal.
            t.Finger().Reset();
            velk::termsim::RegisterFingerCommands(t);
        });
    }
    static void Place(uint32_t finger) {
        rig->sim.WithTerminal([finger](Terminal& t) { t.Finger().PlaceFinger(finger); });
    }
    static void Lift() {
        rig->sim.WithTerminal([](Terminal& t) { t.Finger().LiftFinger(); });
    }
    // Image and characteristics of the finger on the sensor into a buffer.
    static void Capture(int32_t buffer) {
        ASSERT_EQ(GetAttendImage(kAddr), 0);
        ASSERT_EQ(GetAttendGenchar(kAddr, buffer), 0);
    }
    // Two captures of the same finger into buffers 1 and 2 build a model, which buffer 1 then
    // stores at the page.
    static void Enrol(uint32_t finger, int32_t page) {
        Place(finger);
        Capture(1);
        Capture(2);
        ASSERT_EQ(GetRegmodel(kAddr), 0);
        ASSERT_EQ(GetStorechar(kAddr, 1, page), 0);
        Lift();
    }
    // Pumps until the host has seen `count` frames sent on the terminal's own.
    static bool WaitForTerminalFrames(size_t count) {
        // The ten-second guard keeps a missing frame from stopping the test for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rig->terminalFrames.size() < count && std::chrono::steady_clock::now() < deadline)
            rig->Pump(20);
        return rig->terminalFrames.size() >= count;
    }
    // Strips the 7-byte frame header and the 2 bytes after the payload, leaving the module packet.
    static Bytes RequestPayload() {
        const Bytes req = rig->sim.LastRequest();
        return Bytes(req.begin() + 7, req.end() - 2);
    }
};

TEST_F(FingerTest, RequestsCarryTheModuleCommandPacket) {
    ASSERT_EQ(GetAttendImage(kAddr), 2); // no finger yet
    // Command 0x13 carrying the image packet built in FingerPacket.BuildsTheModuleLayout.
    EXPECT_EQ(rig->sim.LastRequest(),
              (Bytes{0xA5, 0xA5, 0x01, 0x00, 0x0F, 0x00, 0x13, 0xEF, 0x01, 0x01, 0x00,
                     0x00, 0x00, 0x01, 0x00, 0x03, 0x01, 0x00, 0x05, 0x0E, 0x01}));

    uint16_t page = 0;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        uint8_t command;
        Bytes body; // instruction and parameters
    };
    // Only the low byte of the buffer number goes out, so 0x102 sends 2; pages and counts go high
    // byte first.
    const Case cases[] = {
        {"GetAttendGenchar", [] { return GetAttendGenchar(kAddr, 0x102); }, 0x14, {0x02, 0x02}},
        {"GetRegmodel", [] { return GetRegmodel(kAddr); }, 0x17, {0x05}},
        {"GetStorechar", [] { return GetStorechar(kAddr, 1, 0x0102); }, 0x18, {0x06, 1, 1, 2}},
        {"GetSearch",
         [&] { return GetSearch(kAddr, 2, 0x0304, 0x0506, &page); },
         0x16,
         {0x04, 2, 3, 4, 5, 6}},
        {"ClearImage", [] { return ClearImage(kAddr); }, 0x1B, {0x0D}},
        {"GetVfypwd", [] { return GetVfypwd(kAddr); }, 0x1C, {0x13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const Bytes req = rig->sim.LastRequest();
        // 11 bytes of packet overhead and 9 of frame overhead around the body.
        ASSERT_EQ(req.size(), c.body.size() + 11 + 9);
        EXPECT_EQ(req[6], c.command);
        EXPECT_EQ(RequestPayload(), Packet(0x01, c.body));
    }
}

TEST_F(FingerTest, AnEnrolledFingerIsFoundAgain) {
    Enrol(7, 5);
    Enrol(8, 0x0102);
    EXPECT_EQ(rig->sim.WithTerminal([](Terminal& t) { return t.Finger().TemplateCount(); }), 2u);

    // 0xFFFF shows that the search writes the page.
    uint16_t page = 0xFFFF;
    Place(8);
    Capture(1);
    ASSERT_EQ(GetSearch(kAddr, 1, 0, FingerModule::kPages, &page), 0);
    EXPECT_EQ(page, 0x0102); // the page number itself, sent high byte first
    Place(7);
    Capture(2);
    ASSERT_EQ(GetSearch(kAddr, 2, 0, FingerModule::kPages, &page), 0);
    EXPECT_EQ(page, 5);
    // A range that leaves the page out finds nothing.
    EXPECT_EQ(GetSearch(kAddr, 2, 6, 10, &page), 0x09);
    Place(9);
    Capture(1);
    EXPECT_EQ(GetSearch(kAddr, 1, 0, FingerModule::kPages, &page), 0x09);
    // A failed search sets the page to 0.
    EXPECT_EQ(page, 0);
    // A missing page pointer is refused before anything goes out.
    EXPECT_EQ(GetSearch(kAddr, 1, 0, 1, nullptr), VELK_OUT_OF_RANGE);
}

TEST_F(FingerTest, ModuleErrorsComeBackAsItsCodes) {
    uint16_t page = 0;
    EXPECT_EQ(GetAttendImage(kAddr), 0x02);      // no finger
    EXPECT_EQ(GetAttendGenchar(kAddr, 1), 0x15); // no image
    Place(1);
    Capture(1);
    Place(2);
    Capture(2);
    EXPECT_EQ(GetRegmodel(kAddr), 0x0A); // two different fingers
    // kPages is one past the last page.
    EXPECT_EQ(GetStorechar(kAddr, 1, FingerModule::kPages), 0x0B);
    // Starting ten pages before the end, eleven pages reach kPages.
    EXPECT_EQ(GetSearch(kAddr, 1, FingerModule::kPages - 10, 11, &page), 0x0B);
    // Buffer 3 is not one the module has.
    EXPECT_EQ(GetAttendGenchar(kAddr, 3), 0x01);
    EXPECT_EQ(GetVfypwd(kAddr), 0);
    // Once the module has a password set, verifying fails with 0x13.
    rig->sim.WithTerminal([](Terminal& t) { t.Finger().SetPasswords(0x1234, 0); });
    EXPECT_EQ(GetVfypwd(kAddr), 0x13);

    // Buffer 1 still holds finger 1 from the capture above.
    ASSERT_EQ(GetStorechar(kAddr, 1, 3), 0);
    ASSERT_EQ(GetSearch(kAddr, 1, 0, 10, &page), 0);
    ASSERT_EQ(ClearImage(kAddr), 0); // empties the library
    EXPECT_EQ(GetSearch(kAddr, 1, 0, 10, &page), 0x09);
}

TEST_F(FingerTest, CodesFrom0x80AreNegativeAndShortAnswersAreLengthErrors) {
    // Replaces the terminal's handler for command 0x13 with one that appends the given answer.
    auto answerWith = [](const Bytes& answer) {
        rig->sim.WithTerminal([answer](Terminal& t) {
            t.Register(0x13,
                       [answer](Terminal&, const velk::termsim::Request&, velk::termsim::Reply& r) {
                           r.Append(answer.data(), answer.size());
                       });
        });
    };
    answerWith(Packet(0x07, {0x85}));
    // 0x85 read as a signed byte is -123.
    EXPECT_EQ(GetAttendImage(kAddr), -123);
    answerWith(Packet(0x07, {0xFF}));
    EXPECT_EQ(GetAttendImage(kAddr), -1);
    Bytes shortAnswer = Packet(0x07, {0x00});
    // Dropping a checksum byte makes the answer a length error.
    shortAnswer.pop_back();
    answerWith(shortAnswer);
    EXPECT_EQ(GetAttendImage(kAddr), VELK_BAD_LENGTH);
}

TEST_F(FingerTest, TheTemplateArrivesAsFramesOfItsOwn) {
    Place(4);
    Capture(2);
    ASSERT_EQ(GetAttendUpChar(kAddr, 2), 0);
    // The answer packet, then the template in data packets, the last marked.
    const size_t chunks = FingerModule::kTemplateBytes / FingerModule::kUploadChunk;
    ASSERT_TRUE(WaitForTerminalFrames(1 + chunks));
    Bytes tpl;
    for (size_t i = 0; i < rig->terminalFrames.size(); ++i) {
        const Bytes& f = rig->terminalFrames[i];
        ASSERT_TRUE(velk::proto::FrameChecksumOk(f.data(), f.size()));
        ASSERT_EQ(f[6], 0x19);
        ModulePacket p;
        // The module packet fills the frame between the 7-byte header and the 2 closing bytes.
        ASSERT_EQ(ParseModulePacket(f.data() + 7, f.size() - 9, p), f.size() - 9);
        if (i == 0) {
            EXPECT_EQ(p.type, 0x07);
            EXPECT_EQ(p.body[0], 0);
            continue;
        }
        // The last chunk has type 0x08 and the others 0x02.
        EXPECT_EQ(p.type, i == chunks ? 0x08 : 0x02);
        tpl.insert(tpl.end(), p.body, p.body + p.bodySize);
    }
    const auto expected = FingerModule::TemplateOf(4);
    EXPECT_EQ(tpl, Bytes(expected.begin(), expected.end()));
    // The frames went to the host; the session's last reply is untouched by them.
    EXPECT_EQ(GetVfypwd(kAddr), 0);

    // An empty buffer: the module's answer alone, with its code.
    rig->terminalFrames.clear();
    // Buffer 1 was never filled in this test.
    ASSERT_EQ(GetAttendUpChar(kAddr, 1), 0);
    ASSERT_TRUE(WaitForTerminalFrames(1));
    rig->Pump(50);
    ASSERT_EQ(rig->terminalFrames.size(), 1u);
    // The export returned 0, but the module's code 0x0D arrives as the first body byte of the
    // packet in the frame.
    EXPECT_EQ(rig->terminalFrames[0][7 + 9], 0x0D);
}

TEST_F(FingerTest, FingerprintCardIsAStatusCommand) {
    const uint8_t data[8] = {1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD};
    ASSERT_EQ(WriteFingerCard(kAddr, data), 0);
    // The 8 card bytes plus 9 bytes of frame overhead.
    EXPECT_EQ(rig->sim.LastRequest().size(), 17u);
    const auto card = rig->sim.WithTerminal([](Terminal& t) { return t.Finger().Card(); });
    EXPECT_EQ(Bytes(card.begin(), card.end()), Bytes(data, data + 8));
    rig->sim.SetCardPresent(false);
    EXPECT_EQ(WriteFingerCard(kAddr, data), VELK_REFUSED);
    EXPECT_EQ(WriteFingerCard(kAddr, nullptr), VELK_OUT_OF_RANGE);
}

// In network mode the module commands need the serial port they do not
// have; the fingerprint card takes the network exchange, which has no
// connection here.
TEST(FingerNetwork, ModuleCommandsNeedTheSerialPort) {
    // No host window; the second argument selects network mode.
    ASSERT_EQ(OpenVelk(0, 1), 1);
    uint16_t page = 0;
    const uint8_t data[8] = {};
    EXPECT_EQ(GetAttendImage(kAddr), VELK_NOT_WRITTEN);
    EXPECT_EQ(GetSearch(kAddr, 1, 0, 1, &page), VELK_NOT_WRITTEN);
    EXPECT_EQ(GetAttendUpChar(kAddr, 1), VELK_NOT_WRITTEN);
    // The fingerprint card goes through the network exchange, which gets no reply.
    EXPECT_EQ(WriteFingerCard(kAddr, data), VELK_NO_REPLY);
    CloseVelk();
}

} // namespace
