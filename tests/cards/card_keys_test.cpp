// Sector key derivation: a fixed formula of root key, serial and sector.
#include "cards/card_keys.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velk::cards;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes B(const Key& k) {
    return Bytes(k.begin(), k.end());
}

TEST(DeriveSectorKeys, FollowsTheFormula) {
    const uint8_t zeros[16] = {};
    // Root zero: key byte i = ((N[i] ^ sector) << i) ^ constant.
    SectorKeys k = DeriveSectorKeys(zeros, {0x00, 0x00}, 0x04030201, 0x10);
    // The serial is taken low byte first: byte 0 (0x01^0x10)<<0 = 0x11, byte 1 (0x02^0x10)<<1 =
    // 0x24, byte 3 (0x04^0x10)<<3 = 0xA0.
    EXPECT_EQ(B(k.a), (Bytes{0x11, 0x24, 0x4C, 0xA0, 0x10, 0x40}));
    // Equal root halves and equal constants give equal keys.
    EXPECT_EQ(B(k.b), B(k.a));
    k = DeriveSectorKeys(zeros, {0x3C, 0xA7}, 0, 0);
    // With everything else zero only the constants remain, one per key.
    EXPECT_EQ(B(k.a), Bytes(6, 0x3C));
    EXPECT_EQ(B(k.b), Bytes(6, 0xA7));
    // The halves: bytes 0-7 feed key A, bytes 8-15 key B.
    uint8_t root[16] = {};
    root[0] = 0x01;
    root[8] = 0x02;
    // Byte 0 of each half reaches byte 0 of its key unshifted.
    k = DeriveSectorKeys(root, {0, 0}, 0, 0);
    EXPECT_EQ(B(k.a), (Bytes{0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(B(k.b), (Bytes{0x02, 0, 0, 0, 0, 0}));
}

TEST(DeriveSectorKeys, DiffersByCardAndSectorAndRepeatsExactly) {
    uint8_t root[16];
    for (int i = 0; i < 16; ++i)
        root[i] = static_cast<uint8_t>(0x31 * i + 7);
    const KeyConstants c{0x3C, 0xA7};
    const SectorKeys k = DeriveSectorKeys(root, c, 0x4D3C2B1A, 1);
    // The same inputs repeat the key, while another sector, serial or constant changes it.
    EXPECT_EQ(B(DeriveSectorKeys(root, c, 0x4D3C2B1A, 1).a), B(k.a));
    EXPECT_NE(B(DeriveSectorKeys(root, c, 0x4D3C2B1A, 2).a), B(k.a));
    EXPECT_NE(B(DeriveSectorKeys(root, c, 0x4D3C2B1B, 1).b), B(k.b));
    EXPECT_NE(B(DeriveSectorKeys(root, {0x3D, 0xA7}, 0x4D3C2B1A, 1).a), B(k.a));
}

TEST(DeriveSectorKeys, RootBitsThatNeverReachAKey) {
    uint8_t root[16];
    for (int i = 0; i < 16; ++i)
        root[i] = static_cast<uint8_t>(0x5B * i + 3);
    const KeyConstants c{0x3C, 0xA7};
    const SectorKeys base = DeriveSectorKeys(root, c, 0x12345678, 4);
    auto keysWith = [&](size_t byte, uint8_t flip) {
        uint8_t r[16];
        std::copy(root, root + 16, r);
        r[byte] ^= flip;
        const SectorKeys k = DeriveSectorKeys(r, c, 0x12345678, 4);
        return B(k.a) == B(base.a) && B(k.b) == B(base.b);
    };
    // The keys are six bytes, so these root bytes never contribute.
    for (size_t byte : {6, 7, 14, 15})
        EXPECT_TRUE(keysWith(byte, 0xFF)) << "root byte " << byte;
    for (size_t i = 0; i < 6; ++i) {
        for (size_t half : {size_t{0}, size_t{8}}) {
            // Byte i is shifted left by i, so its top i bits leave the byte: for i = 3 the mask is
            // 0xE0, and for i = 0 it is 0, which changes nothing.
            const auto shiftedOut = static_cast<uint8_t>(0xFF00 >> i); // the top i bits
            EXPECT_TRUE(keysWith(half + i, shiftedOut)) << "root byte " << half + i;
            // For i = 3 the mask is 0x10, which the shift moves to 0x80, so flipping it must
            // change a key.
            const auto kept = static_cast<uint8_t>(1u << (7 - i)); // the top bit that stays
            EXPECT_FALSE(keysWith(half + i, kept)) << "root byte " << half + i;
        }
    }
}

} // namespace
