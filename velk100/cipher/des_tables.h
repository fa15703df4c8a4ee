// Precomputed tables of the DES rounds and key schedule (FIPS 46), built at
// compile time from the standard's permutation, selection and key-schedule
// tables. Pure data; no OS calls.
//
// Layout. After the initial permutation each 32-bit half is kept rotated left
// by one bit, so that every 6-bit input of a selection function is a
// contiguous field: S2, S4, S6 and S8 read bits 24-29, 16-21, 8-13 and 0-5 of
// the half; S1, S3, S5 and S7 read the same fields of the half rotated right
// by four. A round key is two words in that order: word 0 holds the 6-bit keys
// of S1, S3, S5 and S7, word 1 those of S2, S4, S6 and S8.
#pragma once

#include <cstdint>

namespace velk::des {

constexpr int kRounds = 16;

// sp[s][x]: the output of selection function s+1 for the 6-bit input x, put
// through the permutation P, in the rotated half layout.
struct SpTables {
    uint32_t sp[8][64];
};

// bits[i][v][r]: round key r (word 0 in the high half, word 1 in the low
// half) as far as the seven key bits v of key byte i decide it. The low bit of
// a key byte is its parity bit and takes no part, so v is the byte shifted
// right by one. A key's round keys are the XOR of one entry per key byte.
struct KeyTables {
    uint64_t bits[8][128][kRounds];
};

extern const SpTables kSpTables;
extern const KeyTables kKeyTables;

} // namespace velk::des
