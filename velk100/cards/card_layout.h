// The byte layouts every card of the system shares: the check byte of a data
// block, sector trailers, the purse block, the packed date-time and the BCD
// record number. Pure: no OS calls, no terminal traffic.
#pragma once

#include "frames/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk::cards {

constexpr size_t kBlockBytes = 16;
constexpr size_t kSectorBytes = 48; // the three data blocks of a sector
constexpr size_t kKeyBytes = 6;
constexpr size_t kTrailerBytes = 16;

using Block = std::array<uint8_t, kBlockBytes>;
using Sector = std::array<uint8_t, kSectorBytes>;
using Key = std::array<uint8_t, kKeyBytes>;
using Trailer = std::array<uint8_t, kTrailerBytes>;
using AccessBytes = std::array<uint8_t, 4>;

// ---- Check byte ----------------------------------------------------------
//
//   byte:  0   1   2  ...  13  14 | 15
//         [ data, 15 bytes        ][ ~(b0 ^ b1 ^ ... ^ b14) ]
//
// BlockCheckByte of 15 zero bytes is FF.
uint8_t BlockCheckByte(const uint8_t* block16);
// Stores BlockCheckByte into byte 15.
void SealBlock(uint8_t* block16);
bool HasCheckByte(const uint8_t* block16);

// ---- Sector trailer (the card's own format) --------------------------------
//
//   byte:  0 ........ 5 | 6  7  8 | 9    | 10 ....... 15
//         [ key A      ][ access  ][ user ][ key B       ]
//
// Issued: data blocks read with A or B, written with B; the trailer written
// with B. Transport: everything with key A (a blank card).
constexpr AccessBytes kIssuedAccess = {0x08, 0x77, 0x8F, 0x69};
constexpr AccessBytes kTransportAccess = {0xFF, 0x07, 0x80, 0x69};

Trailer MakeTrailer(const uint8_t* keyA6, const AccessBytes& access, const uint8_t* keyB6);

// ---- Purse block -----------------------------------------------------------
//
//   byte:  0  1  2  3 | 4  5  6  7 | 8  9 | 10 11 | 12 13 | 14 15
//         [ value LE  ][ ~value    ][ A LE][ ~A   ][ B LE ][ ~B   ]
//
// Value 1000, A 0x0102, B 0x0304:
//          E8 03 00 00  17 FC FF FF  02 01  FD FE   04 03   FB FC
//
// Written and read as plain data: this is not the card's own value-block form.
struct PurseBlock {
    uint32_t value = 0;
    uint16_t wordA = 0;
    uint16_t wordB = 0;
};

Block MakePurseBlock(const PurseBlock& purse);
// True when every complement matches.
bool IsPurseBlock(const uint8_t* block16);
PurseBlock ReadPurseBlock(const uint8_t* block16);

// ---- Packed date-time (4 bytes, most significant byte first) ---------------
//
//   bit:  31 ... 26 | 25 .. 22 | 21 .. 17 | 16 .. 12 | 11 ... 6 | 5 ... 0
//        [ year 0-63][ month   ][ day     ][ hour    ][ minute  ][ second ]
//
//   byte:     0           1           2           3
//        yyyyyymm    mmdddddh    hhhhmmmm    mmssssss
//
// 25-12-31 23:59:58 packs into 67 3F 7E FA.
struct DateTime {
    uint8_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// True when every field fits its bits (year, minute, second below 64; month
// below 16; day, hour below 32). A field that does not fit would spill into
// its neighbour.
bool DateTimeFits(const DateTime& dt);
// Packs the fields, each cut to its width.
std::array<uint8_t, 4> PackDateTime(const DateTime& dt);
DateTime UnpackDateTime(const uint8_t* packed4);

// ---- Record number: six packed BCD digits, most significant pair first -----
//
//   123456  ->  12 34 56      (high nibble tens, low nibble units)
//
constexpr uint32_t kMaxRecordNumber = 999999;
// Encodes the lowest six decimal digits; callers check kMaxRecordNumber first,
// since a seventh digit would be lost.
std::array<uint8_t, 3> EncodeRecordNumber(uint32_t number);
// high pair * 10000 + middle pair * 100 + low pair.
uint32_t DecodeRecordNumber(const uint8_t* bcd3);

// ---- Little-endian fields (frames/byte_order.h) ------------------------------
using bytes::ReadLe16;
using bytes::ReadLe32;
using bytes::WriteLe16;
using bytes::WriteLe32;

} // namespace velk::cards
