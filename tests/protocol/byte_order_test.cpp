// The big-endian 32-bit fields and packed BCD numbers, byte for byte.
#include "frames/bcd.h"
#include "frames/byte_order.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velk::bytes;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kGuard = 0xEE; // a byte behind the field, which no write may touch

// Usable at compile time: the date-time 25-12-31 23:59:58 of the card layout.
constexpr uint32_t RoundTripBe32(uint32_t value) {
    uint8_t b[4] = {};
    WriteBe32(b, value);
    return ReadBe32(b);
}
static_assert(RoundTripBe32(0x673F7EFA) == 0x673F7EFA);

TEST(Be32, MostSignificantByteFirstAndBack) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0x12345678, {0x12, 0x34, 0x56, 0x78}}, {0x673F7EFA, {0x67, 0x3F, 0x7E, 0xFA}},
        {0, {0x00, 0x00, 0x00, 0x00}},          {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x000000FF, {0x00, 0x00, 0x00, 0xFF}}, {0x80000001, {0x80, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        Bytes out(5, kGuard);
        WriteBe32(out.data(), c.value);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), c.bytes) << std::hex << c.value;
        EXPECT_EQ(out[4], kGuard) << std::hex << c.value;
        EXPECT_EQ(ReadBe32(c.bytes.data()), c.value) << std::hex << c.value;
    }
}

TEST(Bcd, TwoDigitsAByteMostSignificantPairFirst) {
    struct Case {
        size_t count;
        uint32_t value;
        Bytes bytes;
        uint32_t back; // what the bytes read as
    } cases[] = {
        {3, 123456, {0x12, 0x34, 0x56}, 123456},
        {3, 10203, {0x01, 0x02, 0x03}, 10203},
        {3, 0, {0x00, 0x00, 0x00}, 0},
        {3, 999999, {0x99, 0x99, 0x99}, 999999},
        // A digit beyond the bytes is lost.
        {3, 1000000, {0x00, 0x00, 0x00}, 0},
        {3, 1234567, {0x23, 0x45, 0x67}, 234567},
        {1, 7, {0x07}, 7},
        {1, 99, {0x99}, 99},
        {4, 99999999, {0x99, 0x99, 0x99, 0x99}, 99999999},
    };
    for (const Case& c : cases) {
        Bytes out(c.count + 1, kGuard);
        WriteBcd(out.data(), c.count, c.value);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.count)), c.bytes) << c.value;
        EXPECT_EQ(out[c.count], kGuard) << c.value;
        EXPECT_EQ(ReadBcd(c.bytes.data(), c.count), c.back) << c.value;
    }
}

TEST(Bcd, ANibbleAboveNineCountsAtItsValue) {
    struct Case {
        Bytes bytes;
        uint32_t reads;
    } cases[] = {
        {{0x0A}, 10},
        {{0x1A}, 20}, // the same as 20
        {{0xA0}, 100},
        {{0xFF, 0xFF, 0xFF}, 1666665}, // beyond six digits
        {{0x12, 0x3F, 0x56}, 124556},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadBcd(c.bytes.data(), c.bytes.size()), c.reads) << std::hex << int(c.bytes[0]);
}

} // namespace
