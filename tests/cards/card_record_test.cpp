// The card record and the purse, parameter and purse-record layouts, with
// the checks ReadCard applies.
#include "cards/card_record.h"
#include "cards/param_card.h"
#include "cards/purse_record.h"
#include "velk100.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velk::cards;
using Bytes = std::vector<uint8_t>;

namespace {

// The caller must keep from + n within the buffer, because no bound is checked.
Bytes Slice(const uint8_t* p, size_t from, size_t n) {
    return Bytes(p + from, p + from + n);
}

// A record whose every byte differs, with a storable number and dates.
Bytes SampleRecord() {
    // The bytes 0x20 + i differ from each other and from zero, so a byte copied to the wrong place
    // or left as padding shows up in a comparison.
    Bytes r(kCardRecordBytes);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(0x20 + i);
    // The number and both dates overwrite parts of the pattern so that CheckCardRecord accepts the
    // record: 123456 has six digits and every date field fits its bits.
    WriteLe32(r.data() + kRecordNumberAt, 123456);
    const uint8_t charge[6] = {25, 12, 31, 23, 59, 58};
    const uint8_t water[6] = {24, 2, 29, 0, 0, 1};
    // Offset 12 within each purse is where its six date-time bytes start.
    std::copy(charge, charge + 6, r.begin() + kChargePurseAt + 12);
    std::copy(water, water + 6, r.begin() + kWaterPurseAt + 12);
    return r;
}

TEST(CardRecord, SectorsOneAndTwoPlaceTheRecordBytes) {
    const Bytes r = SampleRecord();
    // Sector 1: block 0 carries record bytes 0 to 14, block 1 carries bytes 15 to 27 and then two
    // zeros, and block 2 carries bytes 28 to 39 and then the record number as three BCD bytes.
    // Byte 15 of each block is the check byte, so every slice skips 15, 31 and 47.
    const Sector s1 = EncodeRecordS1(r.data());
    EXPECT_EQ(Slice(s1.data(), 0, 15), Slice(r.data(), 0, 15));
    EXPECT_EQ(Slice(s1.data(), 16, 13), Slice(r.data(), 15, 13));
    EXPECT_EQ(Slice(s1.data(), 29, 2), (Bytes{0, 0}));
    EXPECT_EQ(Slice(s1.data(), 32, 12), Slice(r.data(), 28, 12));
    EXPECT_EQ(Slice(s1.data(), 44, 3), (Bytes{0x12, 0x34, 0x56}));
    // Sector 2 starts at record byte 44: block 0 has six zeros and then bytes 44 to 52, block 1
    // has bytes 53 to 67, and block 2 has bytes 68 to 79 and then three zeros.
    const Sector s2 = EncodeRecordS2(r.data());
    EXPECT_EQ(Slice(s2.data(), 0, 6), Bytes(6, 0));
    EXPECT_EQ(Slice(s2.data(), 6, 9), Slice(r.data(), 44, 9));
    EXPECT_EQ(Slice(s2.data(), 16, 15), Slice(r.data(), 53, 15));
    EXPECT_EQ(Slice(s2.data(), 32, 12), Slice(r.data(), 68, 12));
    EXPECT_EQ(Slice(s2.data(), 44, 3), Bytes(3, 0));
    // Each of the three data blocks in both sectors must be sealed.
    for (const Sector* s : {&s1, &s2})
        for (size_t b = 0; b < 3; ++b)
            EXPECT_TRUE(HasCheckByte(s->data() + 16 * b)) << "block " << b;
}

TEST(CardRecord, ReadsBackWhatWasWrittenWithTheWordsFromTheCard) {
    const Bytes r = SampleRecord();
    Bytes back(kCardRecordBytes, 0);
    // Decoding sector 1 turns the BCD number back into the 32-bit value at kRecordNumberAt, which
    // is why back can equal r there.
    ASSERT_EQ(DecodeRecordS1(EncodeRecordS1(r.data()).data(), back.data()), VELK_OK);
    ASSERT_EQ(DecodeRecordS2(EncodeRecordS2(r.data()).data(), back.data()), VELK_OK);
    PurseSector charge = RecordPurse(r.data(), kChargePurseAt);
    EXPECT_EQ(charge.purse.wordA, 0); // WriteCard writes the words as 0
    charge.purse.wordA = 0x1111;
    charge.purse.wordB = 0x2222;
    // The second argument of BuildPurseSector is the address written into block 2. Decoding
    // replaces the record's two words with the ones the card carries.
    ASSERT_EQ(DecodeRecordPurse(BuildPurseSector(charge, 7).data(), back.data(), kChargePurseAt),
              VELK_OK);
    ASSERT_EQ(DecodeRecordPurse(BuildPurseSector(RecordPurse(r.data(), kWaterPurseAt), 7).data(),
                                back.data(), kWaterPurseAt),
              VELK_OK);
    // The expected record has the charge words taken from the card, and zero water words (bytes +4
    // to +7) because RecordPurse gave words of 0.
    Bytes expected = r;
    WriteLe16(expected.data() + kChargePurseAt + 4, 0x1111);
    WriteLe16(expected.data() + kChargePurseAt + 6, 0x2222);
    WriteLe32(expected.data() + kWaterPurseAt + 4, 0);
    EXPECT_EQ(back, expected);
}

TEST(CardRecord, ReadChecksGiveTwoForACheckByteAndElevenForAPurseForm) {
    const Bytes r = SampleRecord();
    // The 0xEE fill shows any byte that a failing decoder writes.
    Bytes out(kCardRecordBytes, 0xEE);
    for (size_t b = 0; b < 3; ++b) {
        Sector s1 = EncodeRecordS1(r.data());
        // Byte 3 lies in the data of block b, while in sector 2 byte 15 is the check byte itself;
        // either change fails that block's check.
        s1[16 * b + 3] ^= 1;
        EXPECT_EQ(DecodeRecordS1(s1.data(), out.data()), VELK_BAD_CHECKSUM) << "block " << b;
        Sector s2 = EncodeRecordS2(r.data());
        s2[16 * b + 15] ^= 1;
        EXPECT_EQ(DecodeRecordS2(s2.data(), out.data()), VELK_BAD_CHECKSUM) << "block " << b;
    }
    EXPECT_EQ(out, Bytes(kCardRecordBytes, 0xEE)); // untouched on a failure

    // Every case starts from an intact purse sector with address 1.
    const Sector purse = BuildPurseSector(RecordPurse(r.data(), kChargePurseAt), 1);
    struct Case {
        size_t byte;
        int32_t result;
    } cases[] = {
        {4, VELK_NOT_PURSE},       // block 0: byte 4 not the complement of byte 0
        {16 + 11, VELK_NOT_PURSE}, // block 1 is checked for form
        {32 + 8, VELK_BAD_CHECKSUM},
    };
    for (const Case& c : cases) {
        Sector s = purse;
        // Block 0 and block 1 are checked for purse form, giving VELK_NOT_PURSE, while block 2 is
        // checked only by its check byte, giving VELK_BAD_CHECKSUM.
        s[c.byte] ^= 0x40;
        EXPECT_EQ(DecodeRecordPurse(s.data(), out.data(), kChargePurseAt), c.result) << c.byte;
    }
    // Block 1 is not compared with block 0: another purse there passes.
    Sector s = purse;
    const Block other = MakePurseBlock({5, 6, 7});
    std::copy(other.begin(), other.end(), s.begin() + 16);
    // Any valid purse block in block 1 is accepted, even one whose values differ from block 0.
    EXPECT_EQ(DecodeRecordPurse(s.data(), out.data(), kChargePurseAt), VELK_OK);
}

TEST(CardRecord, NumbersAndDatesThatCannotBeStoredAreRefused) {
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int32_t result;
    } cases[] = {
        {"six digits", kRecordNumberAt, 999999, VELK_OK},
        {"seven digits", kRecordNumberAt, 1234567, VELK_OUT_OF_RANGE},
        {"all bits", kRecordNumberAt, 0xFFFFFFFF, VELK_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        Bytes r = SampleRecord();
        // Only values of at most six decimal digits fit the three BCD bytes, so 1234567 and
        // 0xFFFFFFFF are refused before anything is written.
        WriteLe32(r.data() + c.at, c.value);
        EXPECT_EQ(CheckCardRecord(r.data()), c.result) << c.what;
    }
    for (size_t at : {kChargePurseAt, kWaterPurseAt}) {
        Bytes r = SampleRecord();
        // Offset at + 12 + 5 is that purse's second, and 64 needs seven bits.
        r[at + 12 + 5] = 64; // second
        EXPECT_EQ(CheckCardRecord(r.data()), VELK_OUT_OF_RANGE) << at;
    }
    EXPECT_EQ(CheckCardRecord(SampleRecord().data()), VELK_OK);
}

TEST(PurseSector, BlockTwoTellsAddressValueFieldAndTime) {
    PurseSector p;
    p.purse = {1000, 0x0102, 0x0304};
    p.field = 0xA1B2C3D4;
    p.when = {25, 12, 31, 23, 59, 58};
    // Blocks 0 and 1 are the same purse block, the one worked through in the purse layout test.
    const Sector s = BuildPurseSector(p, 0x1234);
    const Bytes block0 = {0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF,
                          0x02, 0x01, 0xFD, 0xFE, 0x04, 0x03, 0xFB, 0xFC};
    EXPECT_EQ(Slice(s.data(), 0, 16), block0);
    EXPECT_EQ(Slice(s.data(), 16, 16), block0);
    // Block 2 holds the address 0x1234 as 34 12, two zero bytes, the value in three little-endian
    // bytes (E8 03 00), the field as D4 C3 B2 A1 and the packed date 67 3F 7E FA. That is 15
    // bytes, ahead of the check byte.
    EXPECT_EQ(Slice(s.data(), 32, 15), (Bytes{0x34, 0x12, 0, 0, 0xE8, 0x03, 0x00, 0xD4, 0xC3, 0xB2,
                                              0xA1, 0x67, 0x3F, 0x7E, 0xFA}));
    EXPECT_TRUE(HasCheckByte(s.data() + 32));
}

TEST(PurseRecord, FieldsInOrder) {
    // The 22 bytes are the serial (LE32), the value (LE32), word A and word B (LE16 each), the
    // field (LE32) and then the six date bytes, in that order.
    const Bytes rec = {0x1A, 0x2B, 0x3C, 0x4D, 0xE8, 0x03, 0,  0,  0x02, 0x01, 0x04,
                       0x03, 1,    2,    3,    4,    25,   12, 31, 23,   59,   58};
    ASSERT_EQ(rec.size(), kPurseRecordBytes);
    const PurseRecord r = ReadPurseRecord(rec.data());
    EXPECT_EQ(r.serial, 0x4D3C2B1Au);
    EXPECT_EQ(r.purse.purse.value, 1000u);
    EXPECT_EQ(r.purse.purse.wordA, 0x0102);
    EXPECT_EQ(r.purse.purse.wordB, 0x0304);
    EXPECT_EQ(r.purse.field, 0x04030201u);
    EXPECT_EQ(r.purse.when.day, 31);
    EXPECT_EQ(r.purse.when.second, 58);
}

TEST(ParamCard, RecordFillsBlocksOneAndTwo) {
    // Starting from 1 keeps every record byte non-zero, so the zero padding in the second block
    // stands out.
    Bytes rec(kParamCardRecordBytes);
    for (size_t i = 0; i < rec.size(); ++i)
        rec[i] = static_cast<uint8_t>(i + 1);
    const Block first = EncodeParamFirstBlock(rec.data());
    const Block second = EncodeParamSecondBlock(rec.data());
    EXPECT_EQ(Slice(first.data(), 0, 15), Slice(rec.data(), 0, 15));
    EXPECT_EQ(Slice(second.data(), 0, 13), Slice(rec.data(), 15, 13));
    // The second block carries only 13 record bytes, and bytes 13 and 14 stay zero before the
    // check byte.
    EXPECT_EQ(Slice(second.data(), 13, 2), (Bytes{0, 0}));
    EXPECT_TRUE(HasCheckByte(first.data()));
    EXPECT_TRUE(HasCheckByte(second.data()));
}

} // namespace
