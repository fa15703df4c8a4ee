// The byte order of every multi-byte field the library reads or writes:
// little-endian in terminal frames, card blocks and configuration payloads;
// big-endian in the fingerprint module's packets. Pure; the one place that
// places bytes by significance.
#pragma once

#include <cstdint>

namespace velk::bytes {

//   p[0] p[1]          = value & 0xFF, value >> 8
inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (static_cast<unsigned>(p[1]) << 8));
}
inline void WriteLe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

//   p[0] p[1] p[2] p[3] = bits 0-7, 8-15, 16-23, 24-31
inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void WriteLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

//   p[0] p[1]          = value >> 8, value & 0xFF
inline uint16_t ReadBe16(const uint8_t* p) {
    return static_cast<uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}
inline void WriteBe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

} // namespace velk::bytes
