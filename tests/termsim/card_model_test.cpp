// Access bits and the MIFARE Classic card model, without any line.
#include "access_bits.h"
#include "mifare_card.h"

#include <gtest/gtest.h>

using namespace velk::termsim;

namespace {

using Block = MifareCard::Block;
// The default card accepts kFF as key A in sector 1, as AReadableKeyBOpensNothing shows; kKeyA and
// kKeyB are the keys that CardWithBlockCondition and the trailer test install.
const uint8_t kFF[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kKeyA[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const uint8_t kKeyB[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

// The expected arrays list conditions for the three data blocks and then the trailer, in that
// order.
TEST(AccessBits, DecodesTheTwoTrailersCardsAreIssuedWith) {
    const uint8_t transport[3] = {0xFF, 0x07, 0x80};
    const uint8_t issued[3] = {0x08, 0x77, 0x8F};
    auto t = AccessBits::Decode(transport);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->blocks, (std::array<Condition, 4>{0, 0, 0, 1}));
    auto i = AccessBits::Decode(issued);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->blocks, (std::array<Condition, 4>{6, 6, 6, 3}));
}

// Varies one entry at a time over all eight conditions while the other entries hold distinct
// values, so a codec that swapped blocks would fail; 32 round trips in all.
TEST(AccessBits, EncodeAndDecodeAgreeForEveryConditionAndBlock) {
    for (int block = 0; block < 4; ++block) {
        for (Condition c = 0; c < 8; ++c) {
            AccessBits bits;
            bits.blocks = {1, 2, 4, 3};
            bits.blocks[block] = c;
            const auto bytes = bits.Encode();
            auto back = AccessBits::Decode(bytes.data());
            ASSERT_TRUE(back) << block << "/" << int(c);
            EXPECT_EQ(back->blocks, bits.blocks) << block << "/" << int(c);
        }
    }
}

// Each of the 24 single-bit flips of a valid triple must make Decode fail.
TEST(AccessBits, AnyDisagreeingInvertedCopyIsRejected) {
    const uint8_t good[3] = {0x08, 0x77, 0x8F};
    for (int byte = 0; byte < 3; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            uint8_t bad[3] = {good[0], good[1], good[2]};
            bad[byte] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_FALSE(AccessBits::Decode(bad)) << byte << ":" << bit;
        }
    }
}

// Puts sector 1 under keys A/B with block 4 in condition `c` and a trailer
// condition that keeps key B secret (011).
MifareCard CardWithBlockCondition(Condition c) {
    // Block 7 is sector 1's trailer and block 4 its first data block, which starts as a value
    // block holding 100 at address 4.
    MifareCard card;
    AccessBits bits;
    bits.blocks = {c, 0, 0, 3};
    const auto access = bits.Encode();
    Block trailer{};
    std::copy(kKeyA, kKeyA + 6, trailer.begin());
    std::copy(access.begin(), access.end(), trailer.begin() + 6);
    // Set to 0x69, the same byte the default card's trailer shows in AReadableKeyBOpensNothing.
    trailer[9] = 0x69;
    std::copy(kKeyB, kKeyB + 6, trailer.begin() + 10);
    card.SetRaw(7, trailer);
    card.SetRaw(4, MifareCard::MakeValueBlock(100, 4));
    return card;
}

TEST(MifareCard, DataBlockConditionsGrantWhatTheTableSays) {
    // read, write, increment, decrement: which keys may (A, B).
    const struct {
        Condition c;
        bool read[2], write[2], inc[2], dec[2];
    } cases[] = {
        {0, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, {1, {1, 1}, {0, 0}, {0, 0}, {1, 1}},
        {2, {1, 1}, {0, 0}, {0, 0}, {0, 0}}, {3, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
        {4, {1, 1}, {0, 1}, {0, 0}, {0, 0}}, {5, {0, 1}, {0, 0}, {0, 0}, {0, 0}},
        {6, {1, 1}, {0, 1}, {0, 1}, {1, 1}}, {7, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    };
    // Each expected flag maps to the status the card must return; the keys used always match, so
    // AuthFailed never appears here.
    auto ok = [](bool allowed) { return allowed ? CardStatus::Ok : CardStatus::AccessDenied; };
    for (const auto& c : cases) {
        for (int k = 0; k < 2; ++k) {
            const KeyType key = k == 0 ? KeyType::A : KeyType::B;
            const uint8_t* key6 = k == 0 ? kKeyA : kKeyB;
            // A fresh card for each key, rebuilt again before increment and decrement, so that no
            // earlier permitted write changes what the next check sees.
            MifareCard card = CardWithBlockCondition(c.c);
            uint8_t out[16];
            const Block value = MifareCard::MakeValueBlock(7, 4);
            EXPECT_EQ(card.ReadBlock(4, key, key6, out), ok(c.read[k])) << int(c.c) << k;
            EXPECT_EQ(card.WriteBlock(4, key, key6, value.data()), ok(c.write[k])) << int(c.c) << k;
            card = CardWithBlockCondition(c.c);
            EXPECT_EQ(card.Increment(4, key, key6, 1), ok(c.inc[k])) << int(c.c) << k;
            EXPECT_EQ(card.Decrement(4, key, key6, 1), ok(c.dec[k])) << int(c.c) << k;
        }
    }
}

TEST(MifareCard, AReadableKeyBOpensNothing) {
    MifareCard card; // transport: key B FF.. readable with key A
    uint8_t out[16];
    // The key matches, yet the result is AccessDenied rather than AuthFailed: a readable key B is
    // refused as a key.
    EXPECT_EQ(card.ReadBlock(4, KeyType::B, kFF, out), CardStatus::AccessDenied);
    EXPECT_EQ(card.ReadBlock(4, KeyType::A, kFF, out), CardStatus::Ok);
    // A wrong key A gives AuthFailed, which tells a failed authentication apart from the denial
    // above.
    EXPECT_EQ(card.ReadBlock(4, KeyType::A, kKeyA, out), CardStatus::AuthFailed);
    // Its trailer shows key B (and never key A).
    ASSERT_EQ(card.ReadBlock(7, KeyType::A, kFF, out), CardStatus::Ok);
    // Key A reads back as six zeros, while the access bytes and key B show as stored.
    const Block expected = {0,    0,    0,    0,    0,    0,    0xFF, 0x07,
                            0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out));
}

TEST(MifareCard, TrailerWritesChangeOnlyThePartsTheKeyMayWrite) {
    // Trailer condition 100: keys A and B written with key B, access bits never.
    MifareCard card;
    AccessBits bits;
    // Only the trailer entry matters here; the data blocks stay in condition 0.
    bits.blocks = {0, 0, 0, 4};
    const auto access = bits.Encode();
    Block trailer{};
    std::copy(kKeyA, kKeyA + 6, trailer.begin());
    std::copy(access.begin(), access.end(), trailer.begin() + 6);
    std::copy(kKeyB, kKeyB + 6, trailer.begin() + 10);
    card.SetRaw(7, trailer);

    Block fresh{};
    fresh.fill(0x11);
    const uint8_t transport[4] = {0xFF, 0x07, 0x80, 0x69};
    // These access bytes decode to trailer condition 1 (see the first test) while the installed
    // ones hold 4, so finding the old bytes afterwards proves they were ignored.
    std::copy(transport, transport + 4, fresh.begin() + 6);
    EXPECT_EQ(card.WriteTrailer(1, KeyType::A, kKeyA, fresh.data()), CardStatus::AccessDenied);
    ASSERT_EQ(card.WriteTrailer(1, KeyType::B, kKeyB, fresh.data()), CardStatus::Ok);
    const Block& now = card.Raw(7);
    // Key A (bytes 0 to 5) and key B (bytes 10 to 15) take the new 0x11 fill.
    EXPECT_TRUE(std::all_of(now.begin(), now.begin() + 6, [](uint8_t b) { return b == 0x11; }));
    EXPECT_TRUE(std::equal(access.begin(), access.end(), now.begin() + 6)) << "access kept";
    EXPECT_TRUE(std::all_of(now.begin() + 10, now.end(), [](uint8_t b) { return b == 0x11; }));
}

TEST(MifareCard, ValueBlocksKeepTheirFormAndAddress) {
    MifareCard card;
    // Worked values: -5 + 7 = 2, then 2 - 3 = -1, so a negative value survives both operations.
    ASSERT_EQ(card.InitValue(9, KeyType::A, kFF, -5), CardStatus::Ok);
    ASSERT_EQ(card.Increment(9, KeyType::A, kFF, 7), CardStatus::Ok);
    EXPECT_EQ(MifareCard::ValueOf(card.Raw(9)), 2);
    ASSERT_EQ(card.Decrement(9, KeyType::A, kFF, 3), CardStatus::Ok);
    EXPECT_EQ(MifareCard::ValueOf(card.Raw(9)), -1);
    EXPECT_TRUE(MifareCard::IsValueBlock(card.Raw(9)));
    // Byte 12 holds the block's own address, 9 here.
    EXPECT_EQ(card.Raw(9)[12], 9);

    Block broken = card.Raw(9);
    broken[5] ^= 0x01; // the inverted copy no longer matches
    card.SetRaw(9, broken);
    EXPECT_EQ(card.Increment(9, KeyType::A, kFF, 1), CardStatus::NotValueBlock);
    // Both 64 and -1 fall outside the card and give BadAddress.
    EXPECT_EQ(card.Increment(64, KeyType::A, kFF, 1), CardStatus::BadAddress);
    EXPECT_EQ(card.InitValue(-1, KeyType::A, kFF, 1), CardStatus::BadAddress);
}

} // namespace
