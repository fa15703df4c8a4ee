// The byte order of every multi-byte field the library reads or writes:
// little-endian in terminal frames, card blocks and configuration payloads;
// big-endian in the fingerprint module's packets and the card's packed
// date-time. Pure and constexpr; the one place that places bytes by
// significance.
#pragma once

#include <cstdint>

namespace velk::bytes {

// ---- Little-endian: the least significant byte first ------------------------
//
//   WriteLe16(p, 0x1234)        p[0] p[1]           = 34 12
//   WriteLe32(p, 0x12345678)    p[0] p[1] p[2] p[3] = 78 56 34 12
//
// The Write forms take the low 16 or 32 bits of value; the Read forms give
// back what the Write forms wrote.
constexpr uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (static_cast<unsigned>(p[1]) << 8));
}
constexpr void WriteLe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

constexpr uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
constexpr void WriteLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// ---- Big-endian: the most significant byte first ---------------------------
//
//   WriteBe16(p, 0x1234)        p[0] p[1]           = 12 34
//   WriteBe32(p, 0x12345678)    p[0] p[1] p[2] p[3] = 12 34 56 78
//
// The fingerprint module's packet length 8 is 00 08; the card date-time
// 25-12-31 23:59:58 is the 32-bit value 0x673F7EFA, stored 67 3F 7E FA.
constexpr uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}
constexpr void WriteBe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

constexpr uint32_t ReadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
constexpr void WriteBe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

} // namespace velk::bytes
