// Request frames, the checksum and the reply checks, byte for byte.
#include "frames/frame.h"
#include "frames/reply_check.h"
#include "velk100.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velk::proto;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds into a buffer 4 bytes larger than needed and prefilled with 0xEE, then trims it to the
// size BuildFrame returns, so the comparison also checks that size; a refusal of 0 leaves an empty
// vector.
Bytes Build(uint32_t address, uint8_t command, const Bytes& payload) {
    Bytes out(FrameSize(payload.size()) + 4, 0xEE);
    const size_t n =
        BuildFrame(out.data(), out.size(), address, command, payload.data(), payload.size());
    out.resize(n);
    return out;
}

struct FrameCase {
    const char* name;
    uint32_t address;
    uint8_t command;
    Bytes payload;
    Bytes expected;
};

// Layout in every case: A5 A5, address low then high, length low then high, command, payload,
// checksum low then high. The checksum sums command and payload only: address 0x0101 with command
// 0x12 still gives 12 00, and FF + FF + 02 = 0x0200 gives 00 02.
TEST(FrameBuilder, BuildsFramesByteForByte) {
    const FrameCase cases[] = {
        {"ReadCardSN to 1", 1, 0x06, {}, {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x06, 0x06, 0x00}},
        {"OpenLed to 2", 2, 0x10, {}, {0xA5, 0xA5, 0x02, 0x00, 0x03, 0x00, 0x10, 0x10, 0x00}},
        {"CloseBeep to 0x0101",
         0x0101,
         0x12,
         {},
         {0xA5, 0xA5, 0x01, 0x01, 0x03, 0x00, 0x12, 0x12, 0x00}},
        {"address 0x1234",
         0x1234,
         0x0F,
         {},
         {0xA5, 0xA5, 0x34, 0x12, 0x03, 0x00, 0x0F, 0x0F, 0x00}},
        {"only address bits 0-15 go out",
         0xABCD1234,
         0x0F,
         {},
         {0xA5, 0xA5, 0x34, 0x12, 0x03, 0x00, 0x0F, 0x0F, 0x00}},
        {"payload byte 0x80 adds 128",
         1,
         0x07,
         {0x80},
         {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x07, 0x80, 0x87, 0x00}},
        {"checksum carries into the high byte",
         1,
         0xFF,
         {0xFF, 0x02},
         {0xA5, 0xA5, 0x01, 0x00, 0x05, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x02}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Build(c.address, c.command, c.payload), c.expected) << c.name;
    }
}

TEST(FrameBuilder, LengthFieldCountsCommandPayloadAndChecksum) {
    // The length field is payload + 3, for the command and two checksum bytes: 253 + 3 = 256 =
    // 0x0100, 255 + 3 = 0x0102, 258 + 3 = 0x0105.
    const struct {
        size_t payload;
        uint8_t low, high;
    } cases[] = {
        {0, 0x03, 0x00}, {8, 0x0B, 0x00}, {253, 0x00, 0x01}, {255, 0x02, 0x01}, {258, 0x05, 0x01}};
    for (const auto& c : cases) {
        const Bytes f = Build(1, 0x2C, Bytes(c.payload, 0x01));
        // The frame size is payload + 9, that is, the length field plus 6.
        ASSERT_EQ(f.size(), c.payload + 9);
        EXPECT_EQ(f[4], c.low) << c.payload;
        EXPECT_EQ(f[5], c.high) << c.payload;
        EXPECT_TRUE(FrameChecksumOk(f.data(), f.size()));
    }
}

TEST(FrameBuilder, RefusesWhatDoesNotFit) {
    uint8_t out[17] = {};
    const uint8_t payload[8] = {};
    // 8 payload bytes need 17; a 16-byte buffer is refused with 0 rather than given a partial
    // frame.
    EXPECT_EQ(BuildFrame(out, 16, 1, 0x07, payload, 8), 0u); // a 17-byte frame
    EXPECT_EQ(BuildFrame(out, 17, 1, 0x07, payload, 8), 17u);
    // A null payload with a non-zero size is refused even when it would fit.
    EXPECT_EQ(BuildFrame(out, 17, 1, 0x07, nullptr, 8), 0u);
    // One byte over kMaxPayload pushes the length field past 16 bits; the buffer is large enough,
    // so only that limit refuses it.
    std::vector<uint8_t> big(kMaxPayload + 1);
    std::vector<uint8_t> room(big.size() + 9);
    EXPECT_EQ(BuildFrame(room.data(), room.size(), 1, 0x45, big.data(), big.size()), 0u)
        << "a length above 0xFFFF cannot be sent";
}

TEST(FrameChecksum, SumsBytesModulo65536) {
    // An empty sum is 0, even with a null pointer.
    EXPECT_EQ(FrameChecksum(nullptr, 0), 0);
    const Bytes ff(257, 0xFF); // 257 * 255 = 65535
    EXPECT_EQ(FrameChecksum(ff.data(), ff.size()), 0xFFFF);
    const Bytes more(258, 0xFF); // wraps
    // 258 * 255 = 65790, which wraps to 254.
    EXPECT_EQ(FrameChecksum(more.data(), more.size()), (258 * 255) % 65536);
}

// Takes the frame by value and returns it with one byte XORed, leaving the caller's frame intact.
Bytes Corrupt(Bytes frame, size_t at, uint8_t flip) {
    frame[at] ^= flip;
    return frame;
}

// A reply as the exchange stores it: its bytes and a count (by default its size).
struct ReplyCase {
    const char* name;
    Bytes reply;
    int64_t countDelta; // count = size + countDelta
    int32_t status;     // JudgeStatusReply for command 0x10
    int32_t data6;      // JudgeDataReply for command 0x10, 6 data bytes
};

// The count must equal the length field + 6 exactly: one byte more or less is a length error, as
// is a length field below 3 even when the count agrees with it.
TEST(ReplyCheck, JudgesStatusAndDataReplies) {
    const ReplyCase cases[] = {
        {"status 0", Build(1, 0x10, {0x00}), 0, VELK_OK, VELK_BAD_LENGTH},
        {"status 1", Build(1, 0x10, {0x01}), 0, VELK_REFUSED, VELK_BAD_LENGTH},
        {"another command", Build(1, 0x11, {0x00}), 0, VELK_OTHER_REPLY, VELK_OTHER_REPLY},
        {"count one more than length + 6", Build(1, 0x10, {0x00}), 1, VELK_BAD_LENGTH,
         VELK_BAD_LENGTH},
        {"count one less", Build(1, 0x10, {0x00}), -1, VELK_BAD_LENGTH, VELK_BAD_LENGTH},
        {"length 3: no status byte", Build(1, 0x10, {}), 0, VELK_BAD_LENGTH, VELK_BAD_LENGTH},
        {"six data bytes", Build(1, 0x10, Bytes(6, 0x00)), 0, VELK_OK, VELK_OK},
        {"five data bytes", Build(1, 0x10, Bytes(5, 0x00)), 0, VELK_OK, VELK_BAD_LENGTH},
        {"more data than needed", Build(1, 0x10, Bytes(50, 0x00)), 0, VELK_OK, VELK_OK},
        {"data starting with a non-zero byte", Build(1, 0x10, Bytes(6, 0x07)), 0, VELK_REFUSED,
         VELK_OK},
        {"address and lead bytes are not examined",
         {0x00, 0x00, 0x09, 0x09, 0x04, 0x00, 0x10, 0x00, 0x10, 0x00},
         0,
         VELK_OK,
         VELK_BAD_LENGTH},
        {"checksum wrong",
         {0xA5, 0xA5, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0xDE, 0xAD},
         0,
         VELK_BAD_CHECKSUM,
         VELK_BAD_CHECKSUM},
        {"a data byte changed on the line", Corrupt(Build(1, 0x10, Bytes(6, 0x00)), 9, 0x40), 0,
         VELK_BAD_CHECKSUM, VELK_BAD_CHECKSUM},
        {"the status byte changed on the line", Corrupt(Build(1, 0x10, {0x00}), 7, 0x01), 0,
         VELK_BAD_CHECKSUM, VELK_BAD_CHECKSUM},
        {"length field below 3",
         {0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00, 0x10, 0x10},
         0,
         VELK_BAD_LENGTH,
         VELK_BAD_LENGTH},
        {"six bytes",
         {0xA5, 0xA5, 0x01, 0x00, 0x00, 0x00, 0x10},
         -1,
         VELK_BAD_LENGTH,
         VELK_BAD_LENGTH},
    };
    for (const auto& c : cases) {
        // Each reply is copied to the start of a zeroed 3000-byte buffer, whose size is passed as
        // the limit the count is checked against.
        uint8_t buf[3000] = {};
        std::copy(c.reply.begin(), c.reply.end(), buf);
        // A countDelta of -1 makes the count one less than the bytes present.
        const auto count =
            static_cast<uint32_t>(static_cast<int64_t>(c.reply.size()) + c.countDelta);
        // A wrong command gives VELK_OTHER_REPLY from both judges. The status judge takes a first
        // payload byte of 0 as OK and any other as refused; the data judge needs at least 6
        // payload bytes and ignores their values.
        EXPECT_EQ(JudgeStatusReply(buf, count, sizeof buf, 0x10), c.status) << c.name;
        EXPECT_EQ(JudgeDataReply(buf, count, sizeof buf, 0x10, 6), c.data6) << c.name;
    }
}

TEST(ReplyCheck, ACountBeyondTheBufferNeverPasses) {
    uint8_t buf[16] = {};
    const Bytes r = Build(1, 0x10, {0x00});
    std::copy(r.begin(), r.end(), buf);
    buf[4] = 0xFF; // length claims 255 bytes
    // The count 261 agrees with the length field yet exceeds the 16-byte buffer, and both judges
    // refuse it as a length error.
    EXPECT_EQ(JudgeStatusReply(buf, 255 + 6, sizeof buf, 0x10), VELK_BAD_LENGTH);
    EXPECT_EQ(JudgeDataReply(buf, 255 + 6, sizeof buf, 0x10, 1), VELK_BAD_LENGTH);
}

} // namespace
