// Parameter cards and purse sectors against the simulated card.
#include "card_flow_fixture.h"
#include "cards/card_layout.h"
#include "cards/param_card.h"
#include "session/install_settings.h"

#include <gtest/gtest.h>

using velk::termsim::MifareCard;
using velk::test::Bytes;
using velk::test::CardFlowTest;
using namespace velk::cards;

namespace {

// Drives the card exports through the CardFlowTest fixture and compares the simulated card's raw
// blocks with what the card_layout encoders and MakeTrailer produce. Card() gives snapshots of the
// card, and TakeSteps() returns the card operations done since it was last called, so it must be
// called before any calls whose steps are checked. Parameter cards are checked for writing once,
// being cleared and refusing a card that is not one. Purse sectors are checked for needing a card
// issued for the matching serial number.
Bytes Raw(const MifareCard& card, int block) {
    return Bytes(card.Raw(block).begin(), card.Raw(block).end());
}

// The bytes count up from 0xA0, so a byte stored in the wrong place in blocks 1 or 2 shows up in
// the comparison.
Bytes ParamRecord() {
    Bytes r(kParamCardRecordBytes);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(0xA0 + i);
    return r;
}

TEST_F(CardFlowTest, AParameterCardIsWrittenOnceAndClearedBackToTransportKeys) {
    const Bytes record = ParamRecord();
    ASSERT_EQ(WriteParamCard(1, record.data()), VELK_OK);
    const velk::InstallSettings settings = velk::LoadInstallSettings();
    const uint8_t* key = settings.values.paramCardKey;
    MifareCard card = Card();
    const Trailer issued = MakeTrailer(key, kIssuedAccess, key);
    EXPECT_EQ(Raw(card, 3), Bytes(issued.begin(), issued.end()));
    const Block first = EncodeParamFirstBlock(record.data());
    const Block second = EncodeParamSecondBlock(record.data());
    EXPECT_EQ(Raw(card, 1), Bytes(first.begin(), first.end()));
    EXPECT_EQ(Raw(card, 2), Bytes(second.begin(), second.end()));

    // Sector 0 now answers only to the parameter-card key: a second write
    // fails at its first step and changes nothing.
    TakeSteps();
    // The TakeSteps call above empties the log of the first write's steps, so the log checked next
    // holds only this attempt's steps.
    EXPECT_EQ(WriteParamCard(1, ParamRecord().data()), VELK_REFUSED);
    EXPECT_EQ(TakeSteps(), std::vector<std::string>{"WriteSectorKey 0"});
    // The card is compared with the snapshot taken after the first write.
    EXPECT_EQ(Raw(Card(), 1), Raw(card, 1));

    ASSERT_EQ(ClearWaterParamCard(1), VELK_OK);
    EXPECT_EQ(TakeSteps(), (std::vector<std::string>{"WriteBlockData 1", "WriteBlockData 2",
                                                     "WriteSectorKey 0"}));
    card = Card();
    const MifareCard blank;
    // Every block of sector 0, the trailer included, must match a fresh card's.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(Raw(card, b), Raw(blank, b)) << "block " << b;
    // Cleared: it can be written again.
    EXPECT_EQ(WriteParamCard(1, record.data()), VELK_OK);
}

TEST_F(CardFlowTest, ClearingACardThatIsNoParameterCardChangesNothing) {
    const MifareCard before = Card();
    EXPECT_EQ(ClearWaterParamCard(1), VELK_REFUSED);
    // The clear is refused after its first step, a write to block 1, and the loop below shows that
    // this step left all four blocks as they were.
    EXPECT_EQ(TakeSteps(), std::vector<std::string>{"WriteBlockData 1"});
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(Raw(Card(), b), Raw(before, b)) << "block " << b;
}

TEST_F(CardFlowTest, PurseSectorsNeedACardIssuedForTheSameSerialNumber) {
    const uint32_t sn = Serial();
    Bytes purse(22, 0);
    WriteLe32(purse.data(), sn);
    WriteLe32(purse.data() + 4, 1000);
    WriteLe16(purse.data() + 8, 0x0102);
    WriteLe16(purse.data() + 10, 0x0304);
    EXPECT_EQ(WriteWaterBurse(1, purse.data()), VELK_REFUSED) << "blank card";
    // Block 20 still holds zeros, so the refused write stored nothing.
    EXPECT_EQ(Raw(Card(), 20), Bytes(16, 0));

    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    ASSERT_EQ(WriteWaterBurse(1, purse.data()), VELK_OK);
    // Blocks 20 and 21 each hold the amount 1000, low byte first, followed by its bitwise
    // complement. Then each 16-bit word follows, low byte first, each followed by its complement.
    const Bytes block0 = {0xE8, 0x03, 0x00, 0x00, 0x17, 0xFC, 0xFF, 0xFF,
                          0x02, 0x01, 0xFD, 0xFE, 0x04, 0x03, 0xFB, 0xFC};
    EXPECT_EQ(Raw(Card(), 20), block0);
    EXPECT_EQ(Raw(Card(), 21), block0);
    EXPECT_EQ(Raw(Card(), 22)[0], 1) << "terminal address";
    EXPECT_TRUE(HasCheckByte(Card().Raw(22).data()));

    // With sn + 1 in the record, the charge write is refused and block 16 stays zero.
    WriteLe32(purse.data(), sn + 1); // another card's serial number: other keys
    EXPECT_EQ(WriteChargeBurse(1, purse.data()), VELK_REFUSED);
    EXPECT_EQ(Raw(Card(), 16), Bytes(16, 0));
}

} // namespace
