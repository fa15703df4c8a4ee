// Card issuing end to end against the simulated MIFARE Classic card, whose
// keys and access bits decide: blank -> issued -> written -> cleared -> blank.
#include "card_flow_fixture.h"
#include "cards/card_record.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using velk::termsim::MifareCard;
using velk::termsim::SectorState;
using velk::test::Bytes;
using velk::test::CardFlowTest;
using namespace velk::cards;

namespace {

using Steps = std::vector<std::string>;

// The bytes 3i + 1 wrap to one byte each. The number and dates are overwritten with values that
// CheckCardRecord accepts.
Bytes SampleRecord() {
    Bytes r(kCardRecordBytes);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(3 * i + 1);
    WriteLe32(r.data() + kRecordNumberAt, 123456);
    const uint8_t charge[6] = {25, 12, 31, 23, 59, 58};
    const uint8_t water[6] = {26, 1, 1, 8, 0, 0};
    std::copy(charge, charge + 6, r.begin() + kChargePurseAt + 12);
    std::copy(water, water + 6, r.begin() + kWaterPurseAt + 12);
    return r;
}

// What ReadCard gives back for SampleRecord: the words as written (0).
Bytes AsRead(Bytes r) {
    // In each purse, bytes +4 to +7 hold the two 16-bit words; WriteCard stores them as 0, so
    // ReadCard returns zeros there.
    for (size_t at : {kChargePurseAt, kWaterPurseAt})
        std::fill(r.begin() + static_cast<long>(at) + 4, r.begin() + static_cast<long>(at) + 8, 0);
    return r;
}

// Every raw block is compared, trailers included, so keys and access bits must match too.
bool SameCard(const MifareCard& a, const MifareCard& b) {
    for (int i = 0; i < MifareCard::kBlocks; ++i)
        if (a.Raw(i) != b.Raw(i)) return false;
    return true;
}

TEST_F(CardFlowTest, ABlankCardGoesThroughTheWholeLifeCycleAndBack) {
    const uint32_t sn = Serial();
    // With the default sectors, S1 to S5 are sectors 1 to 5, and sector 6 keeps its transport
    // keys.
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    for (uint8_t s = 1; s <= 5; ++s)
        EXPECT_EQ(State(s), SectorState::Issued) << "sector " << s;
    EXPECT_EQ(State(6), SectorState::Transport);

    // Issued once: the transport key A no longer opens the first trailer.
    TakeSteps();
    EXPECT_EQ(InitCard(1, sn), VELK_REFUSED);
    // InitCard stops at the first sector whose key write is refused, so only sector 1 is tried.
    EXPECT_EQ(TakeSteps(), Steps{"WriteSectorKey 1"});

    const Bytes record = SampleRecord();
    ASSERT_EQ(WriteCard(1, sn, record.data()), VELK_OK);
    Bytes back(kCardRecordBytes, 0xEE);
    ASSERT_EQ(ReadCard(1, sn, back.data()), VELK_OK);
    EXPECT_EQ(back, AsRead(record));
    // Block 12 is block 0 of sector 3 (four blocks per sector).
    EXPECT_EQ(Card().Raw(3 * 4 + 0), MifareCard::Block{}) << "S3 carries nothing";

    // A purse top-up through the purse-card command, read back with its words.
    Bytes purse(22, 0);
    WriteLe32(purse.data(), sn);
    WriteLe32(purse.data() + 4, 1500);
    WriteLe16(purse.data() + 8, 0x0102);
    WriteLe16(purse.data() + 10, 0x0304);
    const uint8_t when[6] = {25, 6, 1, 12, 0, 0};
    std::copy(when, when + 6, purse.begin() + 16);
    ASSERT_EQ(WriteChargeBurse(1, purse.data()), VELK_OK);
    ASSERT_EQ(ReadCard(1, sn, back.data()), VELK_OK);
    EXPECT_EQ(ReadLe32(back.data() + kChargePurseAt), 1500u);
    EXPECT_EQ(ReadLe16(back.data() + kChargePurseAt + 4), 0x0102);
    EXPECT_EQ(ReadLe16(back.data() + kChargePurseAt + 6), 0x0304);
    // Offset kChargePurseAt + 12 + 1 is the month of the charge date, 6 in the buffer above.
    EXPECT_EQ(back[kChargePurseAt + 12 + 1], 6);
    WriteLe32(purse.data() + 4, 70);
    // The same buffer with the value 70 goes to the water purse; the charge purse must stay at
    // 1500.
    ASSERT_EQ(WriteWaterBurse(1, purse.data()), VELK_OK);
    ASSERT_EQ(ReadCard(1, sn, back.data()), VELK_OK);
    EXPECT_EQ(ReadLe32(back.data() + kWaterPurseAt), 70u);
    EXPECT_EQ(ReadLe32(back.data() + kChargePurseAt), 1500u);

    ASSERT_EQ(ClearCard(1, sn), VELK_OK);
    // These are the data blocks of sectors 1 to 5 (4, 8, 12, 16 and 20 are the first block of
    // each), and ClearCard leaves each one zero.
    for (int block : {4, 5, 6, 8, 12, 16, 18, 20, 22})
        EXPECT_EQ(Card().Raw(block), MifareCard::Block{}) << "block " << block;
    // A zero block would need the check byte 0xFF but holds 0, so S1 fails first; no record byte
    // was taken, and the record comes back all zero.
    EXPECT_EQ(ReadCard(1, sn, back.data()), VELK_BAD_CHECKSUM) << "zeros lack the check byte";
    EXPECT_EQ(back, Bytes(kCardRecordBytes, 0));

    // After UnInitCard every block, trailers included, matches a new MifareCard.
    ASSERT_EQ(UnInitCard(1, sn), VELK_OK);
    EXPECT_TRUE(SameCard(Card(), MifareCard())) << "blank again";
}

TEST_F(CardFlowTest, TheSequencesFollowTheSessionsSectorsInOrder) {
    // S1 to S5 become sectors 10 to 14, and every card command uses them in this order.
    const uint8_t sectors[5] = {10, 11, 12, 13, 14};
    ASSERT_EQ(SetCardSector(sectors), VELK_OK);
    const uint32_t sn = Serial();
    TakeSteps();
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    EXPECT_EQ(TakeSteps(), (Steps{"WriteSectorKey 10", "WriteSectorKey 11", "WriteSectorKey 12",
                                  "WriteSectorKey 13", "WriteSectorKey 14"}));
    const Bytes record = SampleRecord();
    ASSERT_EQ(WriteCard(1, sn, record.data()), VELK_OK);
    // Sector 12 (S3) is neither written nor read.
    EXPECT_EQ(TakeSteps(), (Steps{"WriteSectorData 10", "WriteSectorData 11", "WriteSectorData 13",
                                  "WriteSectorData 14"}));
    Bytes back(kCardRecordBytes);
    ASSERT_EQ(ReadCard(1, sn, back.data()), VELK_OK);
    EXPECT_EQ(TakeSteps(), (Steps{"ReadSectorData 10", "ReadSectorData 11", "ReadSectorData 13",
                                  "ReadSectorData 14"}));
    EXPECT_EQ(back, AsRead(record));

    // The purses follow S4 and S5 wherever they are.
    const uint8_t purseSectors[5] = {1, 2, 3, 9, 8};
    // Only S4 and S5 matter for the purses, and here they are sectors 9 and 8, in that order.
    ASSERT_EQ(SetCardSector(purseSectors), VELK_OK);
    // All five sectors are still in transport state on this card, so InitCard succeeds.
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    Bytes purse(22, 0);
    WriteLe32(purse.data(), sn);
    TakeSteps();
    EXPECT_EQ(WriteChargeBurse(1, purse.data()), VELK_OK);
    EXPECT_EQ(WriteWaterBurse(1, purse.data()), VELK_OK);
    // The charge purse goes to S4 (sector 9) and the water purse to S5 (sector 8), in the order of
    // the calls.
    EXPECT_EQ(TakeSteps(), (Steps{"WriteSectorData 9", "WriteSectorData 8"}));
}

TEST_F(CardFlowTest, ACardOfAnotherRootKeyIsRefusedAndLeftAlone) {
    const uint32_t sn = Serial();
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    const Bytes record = SampleRecord();
    ASSERT_EQ(WriteCard(1, sn, record.data()), VELK_OK);
    const MifareCard before = Card();

    // Sixteen 0xFF bytes are passed as the first argument of SetCardRootKey.
    uint8_t transport[16];
    std::memset(transport, 0xFF, sizeof transport);
    auto other = Installation().Other().rootKey;
    ASSERT_EQ(SetCardRootKey(transport, other.data()), VELK_OK);
    Bytes back(kCardRecordBytes, 0xEE);
    // The refused read returns VELK_BAD_LENGTH and zeroes the whole record instead of leaving the
    // 0xEE fill.
    EXPECT_EQ(ReadCard(1, sn, back.data()), VELK_BAD_LENGTH) << "a refused read is a bare status";
    EXPECT_EQ(back, Bytes(kCardRecordBytes, 0));
    EXPECT_EQ(WriteCard(1, sn, record.data()), VELK_REFUSED);
    EXPECT_EQ(ClearCard(1, sn), VELK_REFUSED);
    EXPECT_EQ(UnInitCard(1, sn), VELK_REFUSED);
    // None of the refused calls changed a block.
    EXPECT_TRUE(SameCard(Card(), before));

    // The same card with the right key reads again.
    ASSERT_EQ(SetCardRootKey(transport, Installation().rootKey.data()), VELK_OK);
    EXPECT_EQ(ReadCard(1, sn, back.data()), VELK_OK);
}

TEST_F(CardFlowTest, AHalfIssuedCardIsRecoveredByUnInitCard) {
    // Sector 3 carries another installation's keys: InitCard stops there.
    rig->sim.WithTerminal([](velk::termsim::Terminal& t) {
        // Sector 3 gets another installation's keys before InitCard runs.
        velk::termsim::IssueSector(t.Card(), Installation().Other(), 3);
    });
    const uint32_t sn = Serial();
    // InitCard works through the sectors in order, issuing 1 and 2 and stopping at 3, so 4 and 5
    // keep their transport keys.
    EXPECT_EQ(InitCard(1, sn), VELK_REFUSED);
    EXPECT_EQ(State(1), SectorState::Issued);
    EXPECT_EQ(State(2), SectorState::Issued);
    EXPECT_EQ(State(3), SectorState::Other);
    EXPECT_EQ(State(4), SectorState::Transport);
    EXPECT_EQ(State(5), SectorState::Transport);
    // UnInitCard returns the issued sectors to transport keys and stops at
    // the first sector it cannot open.
    EXPECT_EQ(UnInitCard(1, sn), VELK_REFUSED);
    // Sectors 1 and 2 go back to transport; 4 and 5 were never issued.
    for (uint8_t s : {1, 2, 4, 5})
        EXPECT_EQ(State(s), SectorState::Transport) << "sector " << s;

    // Half un-issued: InitCard re-issues the blank sectors before it and stops.
    rig->sim.WithTerminal([](velk::termsim::Terminal& t) { t.Card() = MifareCard(); });
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    rig->sim.WithTerminal([](velk::termsim::Terminal& t) {
        velk::termsim::IssueSector(t.Card(), Installation().Other(), 4);
    });
    // UnInitCard returns 1 to 3 to transport and is refused at 4, which leaves sector 5 issued.
    EXPECT_EQ(UnInitCard(1, sn), VELK_REFUSED);
    EXPECT_EQ(State(3), SectorState::Transport);
    EXPECT_EQ(State(5), SectorState::Issued);
    EXPECT_EQ(InitCard(1, sn), VELK_REFUSED) << "stops at the other sector, 4";
    for (uint8_t s : {1, 2, 3})
        EXPECT_EQ(State(s), SectorState::Issued) << "sector " << s;
}

TEST_F(CardFlowTest, ReadCardChecksWhatTheCardHolds) {
    const uint32_t sn = Serial();
    ASSERT_EQ(InitCard(1, sn), VELK_OK);
    const Bytes record = SampleRecord();
    ASSERT_EQ(WriteCard(1, sn, record.data()), VELK_OK);
    const MifareCard written = Card();

    // filled counts the record bytes ReadCard has written before the failing sector; every later
    // byte must be zero.
    struct Case {
        const char* what;
        int block;
        size_t byte;
        int32_t result;
        size_t filled; // record bytes read before the failure
    } cases[] = {
        {"S1 check byte", 5, 15, VELK_BAD_CHECKSUM, 0},
        {"S2 check byte", 10, 3, VELK_BAD_CHECKSUM, 44},
        {"S4 purse complement", 16, 4, VELK_NOT_PURSE, 80},
        {"S5 copy not a purse", 21, 9, VELK_NOT_PURSE, 80 + 18},
        {"S5 block 2 check byte", 22, 12, VELK_BAD_CHECKSUM, 80 + 18},
    };
    // Block = sector × 4 + block in sector. Block 5 is S1 block 1 (byte 15 is its check byte),
    // block 10 is S2 block 2, block 16 is S4 block 0 (byte 4 complements byte 0), block 21 is S5
    // block 1, and block 22 is S5 block 2 (byte 12 lies in the packed date). filled grows by whole
    // sectors: 44 after S1, 80 after S2, and 18 per purse.
    for (const Case& c : cases) {
        rig->sim.WithTerminal([&](velk::termsim::Terminal& t) {
            // The written card is restored for each case, so exactly one bit differs.
            t.Card() = written;
            auto b = t.Card().Raw(c.block);
            b[c.byte] ^= 0x01;
            t.Card().SetRaw(c.block, b);
        });
        Bytes back(kCardRecordBytes, 0xEE);
        EXPECT_EQ(ReadCard(1, sn, back.data()), c.result) << c.what;
        const Bytes expected = AsRead(record);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(c.filled)),
                  Bytes(expected.begin(), expected.begin() + static_cast<long>(c.filled)))
            << c.what;
        EXPECT_EQ(Bytes(back.begin() + static_cast<long>(c.filled), back.end()),
                  Bytes(kCardRecordBytes - c.filled, 0))
            << c.what;
    }
}

TEST_F(CardFlowTest, BadArgumentsGiveSevenAndSendNothing) {
    const uint32_t sn = Serial();
    // Every case must be refused with VELK_OUT_OF_RANGE before any frame is sent.
    Bytes seven = SampleRecord();
    WriteLe32(seven.data() + kRecordNumberAt, 1234567); // the seventh digit would be lost
    Bytes late = SampleRecord();
    late[kWaterPurseAt + 12 + 4] = 60;
    late[kWaterPurseAt + 12 + 5] = 64; // second 64 would spill into the minute
    Bytes purse(22, 0);
    // Byte 16 + 3 is the hour of the purse date; 32 needs six bits, and the hour has five.
    purse[16 + 3] = 32; // hour 32
    const uint8_t sixteen[16] = {};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
    } cases[] = {
        {"WriteCard null", [&] { return WriteCard(1, sn, nullptr); }},
        {"UpdateCard null", [&] { return UpdateCard(1, sn, nullptr); }},
        {"ReadCard null", [&] { return ReadCard(1, sn, nullptr); }},
        {"WriteCard seven digits", [&] { return WriteCard(1, sn, seven.data()); }},
        {"WriteCard second 64", [&] { return WriteCard(1, sn, late.data()); }},
        {"SetCardSector null", [&] { return SetCardSector(nullptr); }},
        {"SetCardRootKey null transport", [&] { return SetCardRootKey(nullptr, sixteen); }},
        {"SetCardRootKey null root", [&] { return SetCardRootKey(sixteen, nullptr); }},
        {"WriteParamCard null", [&] { return WriteParamCard(1, nullptr); }},
        {"WriteWaterBurse null", [&] { return WriteWaterBurse(1, nullptr); }},
        {"WriteChargeBurse null", [&] { return WriteChargeBurse(1, nullptr); }},
        {"WriteChargeBurse hour 32", [&] { return WriteChargeBurse(1, purse.data()); }},
    };
    // Frames counts the terminal frames. Pumping 20 times lets any queued frame arrive before the
    // count is compared.
    const uint64_t before = Frames();
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), VELK_OUT_OF_RANGE) << c.what;
    rig->Pump(20);
    EXPECT_EQ(Frames(), before);
    // The session's card settings are unchanged: a blank card still issues.
    EXPECT_EQ(InitCard(1, sn), VELK_OK);
    EXPECT_EQ(State(1), SectorState::Issued);
}

} // namespace
