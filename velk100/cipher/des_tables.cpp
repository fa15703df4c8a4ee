// The DES tables, computed by the compiler from the standard's tables.
#include "cipher/des_tables.h"

#include <cstddef>

namespace velk::des {

namespace {

// FIPS 46 tables; bits are numbered from 1, bit 1 being the most significant.
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Permutation P: output bit j of the round function is taken from selection output bit kP[j-1],
// both numbered from 1.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// PC1: the key bit numbers loaded into C (the first 28 entries) and D (the last 28), as
// MakeSingleBits reads them.
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// PC2: round key bit j takes bit kPc2[j-1] of the rotated C and D, numbered from 1 across both.
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round; MakeSingleBits applies them cumulatively.
constexpr uint8_t kShifts[kRounds] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// True only if every row of every selection function holds each of 0..15 once, since 16 values set
// all 16 bits of seen only when they are all different.
constexpr bool EachRowIsAPermutation() {
    for (const auto& box : kSBoxes) {
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col)
                seen |= 1u << box[row * 16 + col];
            if (seen != 0xFFFF) return false;
        }
    }
    return true;
}
// A mistyped entry in kSBoxes that breaks a row stops the build instead of producing wrong tables.
static_assert(EachRowIsAPermutation());

// Position of bit j (1..32) of a half in the rotated layout.
constexpr int HalfPosition(int j) {
    // Unrotated, bit j sits at 32 - j; rotating left by one moves it to 33 - j, and bit 1 wraps
    // round to 0; for example, j = 32 lands at 1.
    return j == 1 ? 0 : 33 - j;
}

constexpr SpTables MakeSpTables() {
    SpTables t{};
    for (int s = 0; s < 8; ++s) {
        for (int x = 0; x < 64; ++x) {
            // The outer bits of the 6-bit input pick the row and the inner four pick the column: x
            // = 33 (100001) gives row 3, column 0.
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 0xF;
            const int out = kSBoxes[s][row * 16 + col];
            // Bits 4s+1 .. 4s+4 of the selection output, most significant first.
            uint32_t word = 0;
            for (int j = 1; j <= 32; ++j) {
                const int from = kP[j - 1]; // P takes output bit j from bit `from`
                // Skips output bits that P takes from another box's four bits.
                if ((from - 1) / 4 != s) continue;
                // (from - 1) % 4 counts from the box's most significant output bit, hence the
                // shift of 3 minus it.
                const int bit = (out >> (3 - (from - 1) % 4)) & 1;
                if (bit) word |= 1u << HalfPosition(j);
            }
            t.sp[s][x] = word;
        }
    }
    return t;
}

// Where bit j (0..47) of a round key goes in the 64-bit round key.
constexpr int RoundKeyPosition(int j) {
    // Example: j = 7 is box 1, second bit of six, which gives field 24 of the low word, so its
    // position is 0 + 24 + 4 = 28; j = 0 lands at 32 + 24 + 5 = 61.
    const int box = j / 6;
    const int within = j % 6;               // 0 = most significant of the six
    const int field = 24 - 8 * (box / 2);   // bits 24, 16, 8, 0 of its word
    const int word = box % 2 == 0 ? 32 : 0; // word 0 is the high half
    return word + field + (5 - within);
}

// round[k][r] is round key r of a key with only bit k set; index 0 is unused because key bits
// count from 1.
struct SingleBits {
    uint64_t round[65][kRounds]; // [key bit 1..64][round]
};

constexpr SingleBits MakeSingleBits() {
    SingleBits b{};
    // Key bit numbers held in C and D, rotated round by round.
    int cd[56] = {};
    for (int i = 0; i < 56; ++i)
        cd[i] = kPc1[i];
    for (int r = 0; r < kRounds; ++r) {
        // Rotates C (cd[0..27]) and D (cd[28..55]) left by one, kShifts[r] times; the shifts add
        // up over the rounds because cd is never reset.
        for (int n = 0; n < kShifts[r]; ++n) {
            const int c0 = cd[0];
            const int d0 = cd[28];
            for (int i = 0; i < 27; ++i) {
                cd[i] = cd[i + 1];
                cd[28 + i] = cd[29 + i];
            }
            cd[27] = c0;
            cd[55] = d0;
        }
        // Each PC2 output j reads a position of the rotated C and D, and the key bit held there
        // sets bit RoundKeyPosition(j) of round r's key.
        for (int j = 0; j < 48; ++j)
            b.round[cd[kPc2[j] - 1]][r] |= uint64_t{1} << RoundKeyPosition(j);
    }
    return b;
}

// Every round key bit is a copy of one key bit, so a byte's entry for v is the XOR of the
// single-bit round keys of v's set bits.
constexpr KeyTables MakeKeyTables() {
    constexpr SingleBits single = MakeSingleBits();
    KeyTables t{};
    for (int i = 0; i < 8; ++i) {
        for (int v = 0; v < 128; ++v) {
            for (int bit = 0; bit < 7; ++bit) {
                if (((v >> bit) & 1) == 0) continue;
                // Bit `bit` of v is bit bit+1 of the byte, counted from its low end.
                const int keyBit = 8 * i + 7 - bit;
                for (int r = 0; r < kRounds; ++r)
                    t.bits[i][v][r] ^= single.round[keyBit][r];
            }
        }
    }
    return t;
}

} // namespace

// Both tables are constant-initialised, so they exist before any code runs.
constexpr SpTables kSpTables = MakeSpTables();
constexpr KeyTables kKeyTables = MakeKeyTables();

} // namespace velk::des
