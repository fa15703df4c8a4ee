/*
 * Builds and checks the byte layouts that card blocks share. A check byte is the inverted XOR of a
 * block's first fifteen bytes. A sector trailer is key A, then the access bytes, then key B. A
 * purse block follows each little-endian field with its bitwise complement. A date-time packs into
 * a big-endian 32-bit word, and a record number is stored as three BCD bytes. No function keeps
 * state, and SealBlock and HasCheckByte both go through BlockCheckByte, which never reads byte 15
 * itself.
 */
#include "cards/card_layout.h"

#include "frames/bcd.h"

#include <cstring>

namespace velk::cards {

uint8_t BlockCheckByte(const uint8_t* block16) {
    uint8_t x = 0;
    for (size_t i = 0; i < kBlockBytes - 1; ++i)
        x ^= block16[i];
    // Inverting the XOR makes an all-zero block fail HasCheckByte, since its check byte must be FF
    // rather than 00.
    return static_cast<uint8_t>(~x);
}

void SealBlock(uint8_t* block16) {
    block16[kBlockBytes - 1] = BlockCheckByte(block16);
}

bool HasCheckByte(const uint8_t* block16) {
    return block16[kBlockBytes - 1] == BlockCheckByte(block16);
}

Trailer MakeTrailer(const uint8_t* keyA6, const AccessBytes& access, const uint8_t* keyB6) {
    Trailer t{};
    std::memcpy(t.data(), keyA6, kKeyBytes);
    // The four access bytes fill bytes 6-9, the last of them being the user byte, so key B starts
    // at byte 10.
    std::memcpy(t.data() + kKeyBytes, access.data(), access.size());
    std::memcpy(t.data() + kKeyBytes + access.size(), keyB6, kKeyBytes);
    return t;
}

Block MakePurseBlock(const PurseBlock& purse) {
    Block b{};
    WriteLe32(b.data(), purse.value);
    WriteLe32(b.data() + 4, ~purse.value);
    WriteLe16(b.data() + 8, purse.wordA);
    // Applying ~ to a uint16_t promotes it to int first, so the cast is needed to keep only the
    // low 16 bits of the complement.
    WriteLe16(b.data() + 10, static_cast<uint16_t>(~purse.wordA));
    WriteLe16(b.data() + 12, purse.wordB);
    WriteLe16(b.data() + 14, static_cast<uint16_t>(~purse.wordB));
    return b;
}

bool IsPurseBlock(const uint8_t* block16) {
    // Each field is followed by its complement: bytes 0-3 / 4-7, 8-9 / 10-11,
    // 12-13 / 14-15.
    constexpr struct { size_t at, width; } kFields[] = {{0, 4}, {8, 2}, {12, 2}};
    // Returns false at the first mismatching byte, so an all-zero block fails because the
    // complement of 00 is FF.
    for (const auto& f : kFields)
        for (size_t i = 0; i < f.width; ++i)
            if (block16[f.at + f.width + i] != static_cast<uint8_t>(~block16[f.at + i]))
                return false;
    return true;
}

PurseBlock ReadPurseBlock(const uint8_t* block16) {
    // The complement halves are not read here, so only IsPurseBlock shows whether the fields agree
    // with them.
    return {ReadLe32(block16), ReadLe16(block16 + 8), ReadLe16(block16 + 12)};
}

bool DateTimeFits(const DateTime& dt) {
    return dt.year < 64 && dt.month < 16 && dt.day < 32 && dt.hour < 32 && dt.minute < 64 &&
           dt.second < 64;
}

std::array<uint8_t, 4> PackDateTime(const DateTime& dt) {
    // Each field is masked before shifting, so an oversized field is cut instead of spilling into
    // its neighbour; for example, month 17 (0x11) packs as 1.
    const uint32_t v =
        static_cast<uint32_t>(dt.year & 0x3F) << 26 | static_cast<uint32_t>(dt.month & 0x0F) << 22 |
        static_cast<uint32_t>(dt.day & 0x1F) << 17 | static_cast<uint32_t>(dt.hour & 0x1F) << 12 |
        static_cast<uint32_t>(dt.minute & 0x3F) << 6 | static_cast<uint32_t>(dt.second & 0x3F);
    std::array<uint8_t, 4> packed{};
    // Storing most significant byte first puts the year and the top two month bits in byte 0.
    bytes::WriteBe32(packed.data(), v);
    return packed;
}

DateTime UnpackDateTime(const uint8_t* packed4) {
    const uint32_t v = bytes::ReadBe32(packed4);
    DateTime dt;
    // The masks match PackDateTime's widths, so a DateTime that passes DateTimeFits comes back
    // unchanged after a pack and unpack.
    dt.year = static_cast<uint8_t>(v >> 26 & 0x3F);
    dt.month = static_cast<uint8_t>(v >> 22 & 0x0F);
    dt.day = static_cast<uint8_t>(v >> 17 & 0x1F);
    dt.hour = static_cast<uint8_t>(v >> 12 & 0x1F);
    dt.minute = static_cast<uint8_t>(v >> 6 & 0x3F);
    dt.second = static_cast<uint8_t>(v & 0x3F);
    return dt;
}

std::array<uint8_t, 3> EncodeRecordNumber(uint32_t number) {
    std::array<uint8_t, 3> bcd{};
    bytes::WriteBcd(bcd.data(), bcd.size(), number);
    return bcd;
}

uint32_t DecodeRecordNumber(const uint8_t* bcd3) {
    return bytes::ReadBcd(bcd3, 3);
}

} // namespace velk::cards
