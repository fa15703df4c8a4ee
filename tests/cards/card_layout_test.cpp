// The card layouts on their own: check byte, purse block, packed date-time,
// BCD record number, trailers.
#include "cards/card_layout.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velk::cards;
using Bytes = std::vector<uint8_t>;

namespace {

template <class C> Bytes B(const C& c) {
    return Bytes(c.begin(), c.end());
}

TEST(CheckByte, IsTheComplementOfTheXorOfBytesZeroToFourteen) {
    Block b{};
    // An all-zero block XORs to 0 over bytes 0 to 14, so its check byte is the complement, 0xFF.
    EXPECT_EQ(BlockCheckByte(b.data()), 0xFF);
    b = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0, 0, 0, 0, 0, 0, 0x0F, 0x55};
    // Bytes 0 to 7 hold one bit each and XOR to 0xFF, and byte 14 (0x0F) turns that into 0xF0,
    // whose complement 0x0F is the expected check byte; byte 15 (0x55) is not part of the sum.
    EXPECT_EQ(BlockCheckByte(b.data()), static_cast<uint8_t>(~(0xFF ^ 0x0F)));
    // SealBlock stores the check byte in byte 15, so the block then passes HasCheckByte, and one
    // flipped bit in a summed byte (0 or 14) or in the check byte itself (15) makes it fail.
    SealBlock(b.data());
    EXPECT_EQ(b[15], 0x0F);
    EXPECT_TRUE(HasCheckByte(b.data()));
    for (size_t i : {size_t{0}, size_t{14}, size_t{15}}) {
        Block broken = b;
        broken[i] ^= 0x01;
        EXPECT_FALSE(HasCheckByte(broken.data())) << "byte " << i;
    }
}

TEST(PurseBlock, HoldsValueAndWordsEachFollowedByItsComplement) {
    const Block b = MakePurseBlock({1000, 0x0102, 0x0304});
    // Trace: 1000 is 0x000003E8, stored little-endian as E8 03 00 00 and followed by its
    // complement 17 FC FF FF; each 16-bit word follows the same rule, so 0x0102 becomes 02 01 then
    // FD FE.
    EXPECT_EQ(B(b), (Bytes{0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF, 0x02, 0x01, 0xFD, 0xFE,
                           0x04, 0x03, 0xFB, 0xFC}));
    EXPECT_TRUE(IsPurseBlock(b.data()));
    const PurseBlock back = ReadPurseBlock(b.data());
    EXPECT_EQ(back.value, 1000u);
    EXPECT_EQ(back.wordA, 0x0102);
    EXPECT_EQ(back.wordB, 0x0304);
    // Any complement byte that disagrees breaks the form, as does a changed field.
    for (size_t i = 0; i < b.size(); ++i) {
        Block broken = b;
        broken[i] ^= 0x10;
        EXPECT_FALSE(IsPurseBlock(broken.data())) << "byte " << i;
    }
    EXPECT_FALSE(IsPurseBlock(Block{}.data())); // zeros are not a purse
}

TEST(DateTime, PacksMostSignificantFieldFirst) {
    const DateTime dt{25, 12, 31, 23, 59, 58};
    // From the top, the fields take 6, 4, 5, 5, 6 and 6 bits (32 in all). Trace: 25=011001,
    // 12=1100, 31=11111, 23=10111, 59=111011 and 58=111010, joined in that order, give 0x673F7EFA.
    EXPECT_EQ(B(PackDateTime(dt)), (Bytes{0x67, 0x3F, 0x7E, 0xFA}));
    const uint8_t packed[4] = {0x67, 0x3F, 0x7E, 0xFA};
    const DateTime back = UnpackDateTime(packed);
    EXPECT_EQ(back.year, 25);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 31);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
    EXPECT_EQ(back.second, 58);
    // Every field at its widest fills every bit.
    EXPECT_EQ(B(PackDateTime({63, 15, 31, 31, 63, 63})), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(DateTime, AFieldWiderThanItsBitsDoesNotFitAndNeverSpills) {
    struct Case {
        DateTime dt;
        bool fits;
    } cases[] = {
        {{63, 15, 31, 31, 63, 63}, true}, {{0, 0, 0, 0, 0, 0}, true},
        {{64, 1, 1, 0, 0, 0}, false},     {{1, 16, 1, 0, 0, 0}, false},
        {{1, 1, 32, 0, 0, 0}, false},     {{1, 1, 1, 32, 0, 0}, false},
        {{1, 1, 1, 0, 64, 0}, false},     {{1, 1, 1, 0, 0, 64}, false},
    };
    // Each failing case puts exactly one field one past its widest value (64, 16, 32, 32, 64, 64),
    // so each width is checked on its own.
    for (const Case& c : cases)
        EXPECT_EQ(DateTimeFits(c.dt), c.fits)
            << int(c.dt.year) << "-" << int(c.dt.month) << "-" << int(c.dt.day) << " "
            << int(c.dt.hour) << ":" << int(c.dt.minute) << ":" << int(c.dt.second);
    // Second 70 (bit 6 set) would otherwise turn minute 0 into minute 1.
    const auto packed = PackDateTime({0, 0, 0, 0, 0, 70});
    // Seventy needs seven bits, and the test requires that only the second's own six bits reach
    // the packed value.
    EXPECT_EQ(UnpackDateTime(packed.data()).minute, 0);
}

TEST(RecordNumber, SixBcdDigitsMostSignificantPairFirst) {
    struct Case {
        uint32_t number;
        Bytes bcd;
        uint32_t back;
    } cases[] = {
        {123456, {0x12, 0x34, 0x56}, 123456},
        {0, {0x00, 0x00, 0x00}, 0},
        {999999, {0x99, 0x99, 0x99}, 999999},
        {7, {0x00, 0x00, 0x07}, 7},
        // A seventh digit does not fit: the encoder keeps the low six
        // (which is why WriteCard refuses such a number with 7).
        {1234567, {0x23, 0x45, 0x67}, 234567},
    };
    for (const Case& c : cases) {
        // Each BCD byte holds two decimal digits, the high nibble first, so 123456 becomes 12 34
        // 56 and 7 becomes 00 00 07.
        const auto bcd = EncodeRecordNumber(c.number);
        EXPECT_EQ(B(bcd), c.bcd) << c.number;
        EXPECT_EQ(DecodeRecordNumber(bcd.data()), c.back) << c.number;
    }
}

TEST(Trailer, IsKeyAAccessBytesKeyB) {
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t b[6] = {11, 12, 13, 14, 15, 16};
    // The trailer is key A in bytes 0 to 5, the four access bytes in 6 to 9 and key B in 10 to 15.
    EXPECT_EQ(B(MakeTrailer(a, kIssuedAccess, b)),
              (Bytes{1, 2, 3, 4, 5, 6, 0x08, 0x77, 0x8F, 0x69, 11, 12, 13, 14, 15, 16}));
    // These are the well-known MIFARE Classic transport-configuration access bytes.
    EXPECT_EQ(B(kTransportAccess), (Bytes{0xFF, 0x07, 0x80, 0x69}));
}

} // namespace
