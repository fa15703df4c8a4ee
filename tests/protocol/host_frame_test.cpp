// GetData, GetRealTimeRecord and PackResponseByte on frames a host holds.
#include "frames/frame.h"
#include "frames/host_frame.h"
#include "velk100.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using namespace velk::proto;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame to address 1.
Bytes Frame(uint8_t command, const Bytes& payload) {
    Bytes out(FrameSize(payload.size()));
    BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

// Bytes 1, 2, 3 and on, so each copied byte shows where it came from; past 255 the values wrap.
Bytes Counting(size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t{1});
    return b;
}

TEST(GetData, ChecksFrameAndCopiesTheAskedBytes) {
    const Bytes good = Frame(0x03, Counting(10));
    Bytes badSum = good;
    badSum[good.size() - 1] ^= 0x01;
    Bytes lengthFour = Frame(0x03, {0x00});
    lengthFour.resize(9); // length field 4 needs 10 bytes
    Bytes longer = good;
    longer.push_back(0x77); // bytes after the frame are ignored

    const struct {
        const char* name;
        Bytes frame;
        int32_t count; // -1: the frame's size
        int32_t want;
        int32_t result;
    } cases[] = {
        {"whole frame, all data", good, -1, 10, VELK_OK},
        {"fewer than the data bytes", good, -1, 4, VELK_OK},
        {"nothing", good, -1, 0, VELK_OK},
        {"5 bytes", good, 5, 1, VELK_BAD_LENGTH},
        {"9 bytes, length field 4", lengthFour, -1, 1, VELK_BAD_LENGTH},
        {"one byte short of the length field", good, static_cast<int32_t>(good.size()) - 1, 1,
         VELK_BAD_LENGTH},
        {"negative count", good, -5, 1, VELK_BAD_LENGTH},
        {"checksum changed", badSum, -1, 1, VELK_BAD_CHECKSUM},
        {"trailing bytes", longer, -1, 10, VELK_OK},
        {"more than the frame holds", good, -1, 11, VELK_BAD_LENGTH},
        {"negative want", good, -1, -1, VELK_OUT_OF_RANGE},
        {"six zero bytes: length field 0", Bytes(6, 0x00), -1, 0, VELK_BAD_LENGTH},
        {"length field 2",
         {0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00},
         -1,
         0,
         VELK_BAD_LENGTH},
    };
    // The frame is checked first: the count must reach length field + 6 and may exceed it, and the
    // checksum must hold. Then want must not exceed the data bytes, 10 here. A negative want is
    // out of range, a negative count a length error.
    for (const auto& c : cases) {
        // Prefilled with 0xEE, so a write beyond the asked bytes, or any write on failure, shows.
        Bytes dest(32, 0xEE);
        const int32_t count = c.count == -1 ? static_cast<int32_t>(c.frame.size()) : c.count;
        EXPECT_EQ(FrameGetData(c.frame.data(), count, dest.data(), c.want), c.result) << c.name;
        const size_t copied = c.result == VELK_OK ? static_cast<size_t>(c.want) : 0;
        for (size_t i = 0; i < dest.size(); ++i) {
            // Data starts at offset 7, right after the command byte.
            const uint8_t expected = i < copied ? c.frame[7 + i] : 0xEE;
            ASSERT_EQ(dest[i], expected) << c.name << " byte " << i;
        }
    }
}

TEST(GetData, NullPointersAreRefusedNotFollowed) {
    const Bytes f = Frame(0x03, Counting(4));
    // Both pointers null with count 100 gives out of range, not a length error.
    EXPECT_EQ(FrameGetData(nullptr, 100, nullptr, 1), VELK_OUT_OF_RANGE);
    EXPECT_EQ(FrameGetData(f.data(), static_cast<int32_t>(f.size()), nullptr, 1),
              VELK_OUT_OF_RANGE);
    // A null destination is accepted when nothing is to be copied.
    EXPECT_EQ(FrameGetData(f.data(), static_cast<int32_t>(f.size()), nullptr, 0), VELK_OK);
}

TEST(GetRealTimeRecord, CountsWholeRecordsAndCopiesAllData) {
    // Records are 28 bytes each: the count is the data size divided by 28 and rounded down, so 60
    // gives 2 and 20 gives 0, yet every data byte is copied, the 4 extra of 60 included.
    const struct {
        size_t data;
        int32_t records;
        size_t copied;
    } cases[] = {{56, 2, 56}, {60, 2, 60}, {28, 1, 28}, {20, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        const Bytes f = Frame(0x03, Counting(c.data));
        // 80 bytes prefilled with 0xEE show that copying stops at the data's end.
        Bytes dest(80, 0xEE);
        // A start value of -1 shows the count is written on success, 0 included.
        int32_t records = -1;
        ASSERT_EQ(
            FrameGetRealTimeRecord(f.data(), static_cast<int32_t>(f.size()), dest.data(), &records),
            VELK_OK)
            << c.data;
        EXPECT_EQ(records, c.records) << c.data;
        for (size_t i = 0; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], i < c.copied ? f[7 + i] : 0xEE) << c.data << " byte " << i;
    }
}

TEST(GetRealTimeRecord, ALengthFieldBelowThreeIsRefused) {
    // Six zero bytes once gave 0 and no records: the "checksum" read was the
    // length field itself.
    for (const Bytes& f : {Bytes(6, 0x00), Bytes{0xA5, 0xA5, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00}}) {
        // 42 shows the count is left alone on refusal.
        int32_t records = 42;
        uint8_t dest[28] = {};
        EXPECT_EQ(FrameGetRealTimeRecord(f.data(), static_cast<int32_t>(f.size()), dest, &records),
                  VELK_BAD_LENGTH);
        EXPECT_EQ(records, 42);
    }
}

TEST(HostFrameHelpers, TheDestinationMayBeTheFrameItself) {
    const Bytes data = Counting(56);
    // The 56 data bytes at offsets 7-62 are moved to offset 0, over the header and part of the
    // data itself, and arrive intact.
    Bytes f = Frame(0x03, data);
    EXPECT_EQ(FrameGetData(f.data(), static_cast<int32_t>(f.size()), f.data(), 56), VELK_OK);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 56), data);

    f = Frame(0x03, data);
    int32_t records = 0;
    // A destination at offset 3 also overlaps the source at 7; the 56 bytes land at 3-58.
    EXPECT_EQ(
        FrameGetRealTimeRecord(f.data(), static_cast<int32_t>(f.size()), f.data() + 3, &records),
        VELK_OK);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(Bytes(f.begin() + 3, f.begin() + 59), data);
}

TEST(GetRealTimeRecord, FailuresLeaveTheCountAlone) {
    Bytes f = Frame(0x03, Counting(28));
    // Flips the second data byte, so only the checksum fails.
    f[8] ^= 0xFF;
    int32_t records = 42;
    Bytes dest(28);
    EXPECT_EQ(
        FrameGetRealTimeRecord(f.data(), static_cast<int32_t>(f.size()), dest.data(), &records),
        VELK_BAD_CHECKSUM);
    // A count of 5 is short of even a header.
    EXPECT_EQ(FrameGetRealTimeRecord(f.data(), 5, dest.data(), &records), VELK_BAD_LENGTH);
    EXPECT_EQ(records, 42);
    const Bytes good = Frame(0x03, Counting(28));
    // A null destination or null count pointer is out of range even on a sound frame.
    EXPECT_EQ(
        FrameGetRealTimeRecord(good.data(), static_cast<int32_t>(good.size()), nullptr, &records),
        VELK_OUT_OF_RANGE);
    EXPECT_EQ(FrameGetRealTimeRecord(good.data(), static_cast<int32_t>(good.size()), dest.data(),
                                     nullptr),
              VELK_OUT_OF_RANGE);
    EXPECT_EQ(records, 42);
}

TEST(PackResponseByte, BuildsTheReplyInPlace) {
    // A received 9-byte frame with command 0x03 and no payload.
    const Bytes received = {0xA5, 0xA5, 0x01, 0x00, 0x03, 0x00, 0x03, 0x03, 0x00};
    Bytes buf = received;
    buf.push_back(0xEE);
    // size goes in as the buffer's capacity and comes back as the reply's length.
    int32_t size = 10;
    // With no payload the reply keeps address and command, length 3 and checksum 03 00, so it
    // equals the received frame.
    ASSERT_EQ(FramePackResponse(buf.data(), &size, nullptr, 0), VELK_OK);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 9), received);
    EXPECT_EQ(buf[9], 0x00) << "the rest of the capacity is zeroed";

    // A capacity of 9 equals the reply's size and is refused while 10 passed, so the capacity must
    // exceed the reply by at least one; size and buffer are left unchanged.
    size = 9;
    buf = received;
    EXPECT_EQ(FramePackResponse(buf.data(), &size, nullptr, 0), VELK_BUFFER_SMALL);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(buf, received);
}

TEST(PackResponseByte, KeepsAddressAndCommandAndChecksumsThePayload) {
    Bytes buf(300, 0xEE);
    const Bytes received = Frame(0x35, {0x01, 0x02});
    std::copy(received.begin(), received.end(), buf.begin());
    // Address 0x1234 is written into the received frame to show that it is kept.
    buf[2] = 0x34;
    buf[3] = 0x12;
    const Bytes payload = [] {
        // 253 bytes make the length field 256, which carries into its high byte; the 0x80 enters
        // the checksum.
        Bytes p(253, 0x00);
        p[0] = 0x80;
        return p;
    }();
    int32_t size = static_cast<int32_t>(buf.size());
    ASSERT_EQ(FramePackResponse(buf.data(), &size, payload.data(), 253), VELK_OK);
    // 253 + 9 = 262.
    ASSERT_EQ(size, 262);
    EXPECT_EQ(buf[2], 0x34);
    EXPECT_EQ(buf[3], 0x12);
    EXPECT_EQ(buf[4], 0x00);
    EXPECT_EQ(buf[5], 0x01) << "253 + 3 = 0x0100";
    EXPECT_EQ(buf[6], 0x35);
    // The checksum at 7 + 253 sums command 0x35 and the payload, whose only non-zero byte is 0x80.
    EXPECT_EQ(ReadLe16(buf.data() + 7 + 253), 0x35 + 0x80);
    EXPECT_TRUE(FrameChecksumOk(buf.data(), 262));
    // Everything from 262 up to the 300-byte capacity is zeroed.
    for (size_t i = 262; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0) << i;
}

TEST(PackResponseByte, PayloadMayLieInsideTheBuffer) {
    Bytes buf = Frame(0x03, Counting(6));
    // Grown to 40 bytes of capacity; the received data 1 to 6 sit at offsets 7-12.
    buf.resize(40, 0);
    int32_t size = 40;
    const Bytes expected = Frame(0x03, {4, 5, 6}); // the received frame's data bytes 3-5
    // buf + 10 holds data bytes 4, 5, 6, which overlap where the reply's payload goes at 7-9; the
    // result shows them moved intact.
    ASSERT_EQ(FramePackResponse(buf.data(), &size, buf.data() + 10, 3), VELK_OK);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + size), expected);
}

TEST(PackResponseByte, RefusesArgumentsItCannotUse) {
    Bytes buf(20);
    int32_t size = 20;
    const uint8_t p[1] = {};
    // A negative payload size, a null payload with a size, a null size pointer and a null buffer
    // are each out of range.
    EXPECT_EQ(FramePackResponse(buf.data(), &size, p, -1), VELK_OUT_OF_RANGE);
    EXPECT_EQ(FramePackResponse(buf.data(), &size, nullptr, 1), VELK_OUT_OF_RANGE);
    EXPECT_EQ(FramePackResponse(buf.data(), nullptr, p, 1), VELK_OUT_OF_RANGE);
    EXPECT_EQ(FramePackResponse(nullptr, &size, p, 1), VELK_OUT_OF_RANGE);
    // Capacity is no limit here: 0x10000 payload bytes would need length 0x10003, beyond the
    // 16-bit field.
    size = INT32_MAX;
    EXPECT_EQ(FramePackResponse(buf.data(), &size, p, 0x10000), VELK_OUT_OF_RANGE)
        << "the length field cannot hold it";
    // A negative capacity counts as too small rather than out of range.
    size = -1;
    EXPECT_EQ(FramePackResponse(buf.data(), &size, p, 1), VELK_BUFFER_SMALL);
}

} // namespace
