// Packed BCD numbers: two decimal digits a byte, the tens digit in the high
// nibble and the units digit in the low one, the most significant pair
// first. Pure and constexpr.
//
//   WriteBcd(p, 3, 123456)    p[0] p[1] p[2] = 12 34 56
//   ReadBcd(p, 3)             12 34 56  ->  12 * 10000 + 34 * 100 + 56 = 123456
//
// The card record number is three such bytes (cards/card_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::bytes {

// Writes the lowest 2 * count decimal digits of value into p[0 .. count-1],
// pair by pair from the lowest. A higher digit is lost (1234567 in three
// bytes is 23 45 67): callers check the bound, 10^(2 * count) - 1, first.
constexpr void WriteBcd(uint8_t* p, size_t count, uint32_t value) {
    for (size_t i = count; i-- > 0;) {
        const uint32_t pair = value % 100;
        value /= 100;
        p[i] = static_cast<uint8_t>((pair / 10) << 4 | pair % 10);
    }
}

// The number p[0 .. count-1] hold (count at most 4): each byte counts
// high nibble * 10 + low nibble, pair after pair. A nibble above 9 counts at
// its value, so bytes that are not BCD still read as a number, possibly one
// beyond 2 * count digits: 1A reads as 20 (as 20 does), FF as 165, and
// FF FF FF as 1666665.
constexpr uint32_t ReadBcd(const uint8_t* p, size_t count) {
    uint32_t n = 0;
    for (size_t i = 0; i < count; ++i)
        n = n * 100 + (p[i] >> 4) * 10u + (p[i] & 0x0F);
    return n;
}

} // namespace velk::bytes
