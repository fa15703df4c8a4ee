// The card, light and beeper commands against the simulated card: keys and
// access conditions decide, the library reports 0, 6 or 9.
#include "serial_rig.h"

#include <gtest/gtest.h>

using velk::termsim::MifareCard;
using velk::termsim::Terminal;
using velk::test::Bytes;
using velk::test::SerialRig;

namespace {

// Every sector of a fresh simulated card opens with this key as key A, so the tests use it until
// IssueSectorOne replaces the keys of sector 1.
const uint8_t kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kKeyA[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const uint8_t kKeyB[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
// The key type argument the commands take: 0 selects key A and 1 selects key B.
constexpr int32_t A = 0;
constexpr int32_t B = 1;

class CardTest : public velk::test::RigTest {
  protected:
    // Reads a block as the simulator stores it, without keys or access conditions, so a test can
    // check what a refused command left behind.
    static MifareCard::Block Raw(int block) {
        return rig->sim.WithTerminal([block](Terminal& t) { return t.Card().Raw(block); });
    }
    // Gives sector 1 keys kKeyA/kKeyB and the access bits 08 77 8F 69: data
    // read with A or B, written with B, incremented with B, decremented with A
    // or B; the trailer written with B.
    static void IssueSectorOne() {
        // A trailer is 16 bytes: key A in bytes 0 to 5, the four access bytes in 6 to 9, key B in
        // 10 to 15.
        Bytes trailer(kKeyA, kKeyA + 6);
        trailer.insert(trailer.end(), {0x08, 0x77, 0x8F, 0x69});
        trailer.insert(trailer.end(), kKeyB, kKeyB + 6);
        // Sector 1 runs from block 4 to block 7, its trailer, and is still in the transport state
        // here, so transport key A may write the trailer.
        ASSERT_EQ(WriteSectorKey(1, 1, A, kTransport, trailer.data()), VELK_OK);
    }
};

TEST_F(CardTest, ReadCardSNReportsTheCardsSerialNumber) {
    uint8_t sn[6] = {};
    // The card's serial number fills all six bytes of sn.
    ASSERT_EQ(ReadCardSN(1, sn), VELK_OK);
    const auto expected =
        rig->sim.WithTerminal([](Terminal& t) { return t.Card().SerialNumber(); });
    EXPECT_EQ(Bytes(sn, sn + 6), Bytes(expected.begin(), expected.end()));
    const auto block0 = Raw(0);
    // The serial number also sits in the first six bytes of manufacturer block 0.
    EXPECT_EQ(Bytes(sn, sn + 6), Bytes(block0.begin(), block0.begin() + 6));
}

TEST_F(CardTest, BlocksOfATransportCardOpenOnlyToKeyA) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(WriteBlockData(1, 4, A, kTransport, data.data()), VELK_OK);
    uint8_t out[16] = {};
    // Block 4 is the first data block of sector 1.
    ASSERT_EQ(ReadBlockData(1, 4, A, kTransport, out), VELK_OK);
    EXPECT_EQ(Bytes(out, out + 16), data);

    // Key B can be read from the trailer, so it opens nothing.
    uint8_t untouched[16];
    // The 0xEE filler shows that a refused read leaves the caller's buffer alone.
    std::fill(std::begin(untouched), std::end(untouched), 0xEE);
    // A refused read shows as VELK_BAD_LENGTH because the refusal carries no data, while a refused
    // write, which waits only for a status, gives VELK_REFUSED.
    EXPECT_EQ(ReadBlockData(1, 4, B, kTransport, untouched), VELK_BAD_LENGTH);
    EXPECT_EQ(Bytes(untouched, untouched + 16), Bytes(16, 0xEE));
    EXPECT_EQ(WriteBlockData(1, 4, B, kTransport, data.data()), VELK_REFUSED);
    // A wrong key opens nothing either.
    EXPECT_EQ(ReadBlockData(1, 4, A, kKeyA, out), VELK_BAD_LENGTH);
    // Block 5 is never written in this test, so the Raw check below proves this refused write
    // stored nothing.
    EXPECT_EQ(WriteBlockData(1, 5, A, kKeyA, data.data()), VELK_REFUSED);
    // Block 0 reads but never writes.
    EXPECT_EQ(ReadBlockData(1, 0, A, kTransport, out), VELK_OK);
    EXPECT_EQ(WriteBlockData(1, 0, A, kTransport, data.data()), VELK_REFUSED);
    // A value-initialised Block is all zeros, which block 5 still holds.
    EXPECT_EQ(Raw(5), MifareCard::Block{});
}

TEST_F(CardTest, SectorDataIsWrittenAndReadAsThreeBlocks) {
    // The bytes run from 0x80 to 0xAF, each different, so the order of the three blocks can be
    // checked.
    Bytes data(48);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x80 + i);
    // Sector 2 covers data blocks 8, 9 and 10, and its trailer, block 11, stays out of the write.
    ASSERT_EQ(WriteSectorData(1, 2, A, kTransport, data.data()), VELK_OK);
    uint8_t out[48] = {};
    ASSERT_EQ(ReadSectorData(1, 2, A, kTransport, out), VELK_OK);
    EXPECT_EQ(Bytes(out, out + 48), data);
    const auto b9 = Raw(9);
    // Block 9, the sector's middle block, holds bytes 16 to 31 of the buffer.
    EXPECT_EQ(Bytes(b9.begin(), b9.end()), Bytes(data.begin() + 16, data.begin() + 32));
    // Sector 0 would overwrite the manufacturer block.
    EXPECT_EQ(WriteSectorData(1, 0, A, kTransport, data.data()), VELK_REFUSED);
    // The wrong key gives VELK_BAD_LENGTH because a read gets no data back.
    EXPECT_EQ(ReadSectorData(1, 2, A, kKeyA, out), VELK_BAD_LENGTH);
    // Sector 16 lies past the last sector the card accepts.
    EXPECT_EQ(ReadSectorData(1, 16, A, kTransport, out), VELK_BAD_LENGTH);
}

TEST_F(CardTest, PurseOperationsWorkOnValueBlocksOnly) {
    // InitBurse puts block 5 in value-block form holding 1000.
    ASSERT_EQ(InitBurse(1, 5, A, kTransport, 1000), VELK_OK);
    EXPECT_EQ(AddCash(1, 5, A, kTransport, 250), VELK_OK);
    EXPECT_EQ(DecCash(1, 5, A, kTransport, 100), VELK_OK);
    uint8_t out[16] = {};
    ASSERT_EQ(ReadBlockData(1, 5, A, kTransport, out), VELK_OK);
    MifareCard::Block b;
    std::copy(out, out + 16, b.begin());
    EXPECT_TRUE(MifareCard::IsValueBlock(b));
    // 1000 plus 250 minus 100 gives 1150.
    EXPECT_EQ(MifareCard::ValueOf(b), 1150);
    EXPECT_EQ(b[12], 5) << "the block's own address";

    // Block 6 never went through InitBurse, and all zeros do not pass as a value block.
    EXPECT_EQ(AddCash(1, 6, A, kTransport, 1), VELK_REFUSED) << "block 6 holds zeros";
    EXPECT_EQ(DecCash(1, 6, A, kTransport, 1), VELK_REFUSED);
    EXPECT_EQ(AddCash(1, 7, A, kTransport, 1), VELK_REFUSED) << "a trailer";
    EXPECT_EQ(InitBurse(1, 7, A, kTransport, 1), VELK_REFUSED);
    EXPECT_EQ(AddCash(1, 5, A, kKeyA, 1), VELK_REFUSED) << "wrong key";
    // None of the refused calls above changed the stored value.
    EXPECT_EQ(MifareCard::ValueOf(Raw(5)), 1150);
}

TEST_F(CardTest, IssuedAccessBitsSplitTheRightsBetweenTheKeys) {
    IssueSectorOne();
    const Bytes data(16, 0x5A);
    uint8_t out[16] = {};
    // The transport key stopped opening sector 1 once IssueSectorOne ran.
    EXPECT_EQ(WriteBlockData(1, 4, A, kTransport, data.data()), VELK_REFUSED) << "old key";
    EXPECT_EQ(WriteBlockData(1, 4, A, kKeyA, data.data()), VELK_REFUSED) << "key A may not write";
    EXPECT_EQ(WriteBlockData(1, 4, B, kKeyB, data.data()), VELK_OK);
    EXPECT_EQ(ReadBlockData(1, 4, A, kKeyA, out), VELK_OK);
    EXPECT_EQ(Bytes(out, out + 16), data);
    EXPECT_EQ(ReadBlockData(1, 4, B, kKeyB, out), VELK_OK);

    // Initialising a purse writes the block, and under the issued bits only key B writes.
    ASSERT_EQ(InitBurse(1, 5, B, kKeyB, 10), VELK_OK);
    EXPECT_EQ(AddCash(1, 5, A, kKeyA, 5), VELK_REFUSED) << "increment needs key B";
    EXPECT_EQ(AddCash(1, 5, B, kKeyB, 5), VELK_OK);
    EXPECT_EQ(DecCash(1, 5, A, kKeyA, 3), VELK_OK);
    // 10 plus 5 minus 3 gives 12, and the refused add with key A leaves no trace.
    EXPECT_EQ(MifareCard::ValueOf(Raw(5)), 12);

    // Reading the trailer shows the access bytes and hides both keys.
    ASSERT_EQ(ReadBlockData(1, 7, A, kKeyA, out), VELK_OK);
    EXPECT_EQ(Bytes(out, out + 16),
              Bytes({0, 0, 0, 0, 0, 0, 0x08, 0x77, 0x8F, 0x69, 0, 0, 0, 0, 0, 0}));
    // The trailer is now written with key B only.
    Bytes back(16, 0xFF);
    back[6] = 0xFF;
    back[7] = 0x07;
    back[8] = 0x80;
    back[9] = 0x69;
    // Under the issued bits key A may not write the trailer.
    EXPECT_EQ(WriteSectorKey(1, 1, A, kKeyA, back.data()), VELK_REFUSED);
    EXPECT_EQ(WriteSectorKey(1, 1, B, kKeyB, back.data()), VELK_OK);
    // With the new trailer in place, transport key A writes data again, as on a fresh card.
    EXPECT_EQ(WriteBlockData(1, 4, A, kTransport, data.data()), VELK_OK) << "transport again";
}

TEST_F(CardTest, TrailersWithInconsistentAccessBitsAreRefused) {
    // Both keys are 0xFF bytes; only byte 8 differs from the trailer written back above.
    Bytes trailer(16, 0xFF);
    trailer[6] = 0xFF;
    trailer[7] = 0x07;
    trailer[8] = 0x81; // C2 of block 0 set without its inverted copy cleared
    trailer[9] = 0x69;
    // The trailer before the attempt, to show that the refused write changed none of its bytes.
    const auto before = Raw(7);
    EXPECT_EQ(WriteSectorKey(1, 1, A, kTransport, trailer.data()), VELK_REFUSED);
    EXPECT_EQ(Raw(7), before);
}

TEST_F(CardTest, ACardOffTheReaderRefusesEverythingUntilPutBack) {
    // With the card taken off, data commands give VELK_BAD_LENGTH and status commands
    // VELK_REFUSED.
    rig->sim.SetCardPresent(false);
    uint8_t out[48] = {};
    const Bytes data(48, 1);
    EXPECT_EQ(ReadCardSN(1, out), VELK_BAD_LENGTH);
    EXPECT_EQ(ReadBlockData(1, 4, A, kTransport, out), VELK_BAD_LENGTH);
    EXPECT_EQ(WriteBlockData(1, 4, A, kTransport, data.data()), VELK_REFUSED);
    EXPECT_EQ(InitBurse(1, 4, A, kTransport, 1), VELK_REFUSED);
    EXPECT_EQ(ReadSectorData(1, 1, A, kTransport, out), VELK_BAD_LENGTH);
    EXPECT_EQ(WriteSectorData(1, 1, A, kTransport, data.data()), VELK_REFUSED);
    EXPECT_EQ(WriteSectorKey(1, 1, A, kTransport, data.data()), VELK_REFUSED);
    EXPECT_EQ(OpenLed(1), VELK_OK) << "the light does not need a card";
    // Putting the card back is enough, with no reset in between, for the commands to work again.
    rig->sim.SetCardPresent(true);
    EXPECT_EQ(ReadCardSN(1, out), VELK_OK);
    EXPECT_EQ(WriteBlockData(1, 4, A, kTransport, data.data()), VELK_OK);
}

TEST_F(CardTest, LightAndBeeperFollowTheCommands) {
    // Reads the simulated light and beeper together as a pair of on flags.
    auto state = [] {
        return rig->sim.WithTerminal(
            [](Terminal& t) { return std::make_pair(t.LedOn(), t.BeepOn()); });
    };
    ASSERT_EQ(OpenLed(1), VELK_OK);
    EXPECT_EQ(state(), std::make_pair(true, false));
    ASSERT_EQ(OpenBeep(1), VELK_OK);
    // The light and the beeper switch apart, so each pair below changes one flag only.
    EXPECT_EQ(state(), std::make_pair(true, true));
    ASSERT_EQ(CloseLed(1), VELK_OK);
    EXPECT_EQ(state(), std::make_pair(false, true));
    ASSERT_EQ(CloseBeep(1), VELK_OK);
    EXPECT_EQ(state(), std::make_pair(false, false));
}

} // namespace
