// The system's card record (CardRecord, 116 bytes, the host's buffer for
// WriteCard and ReadCard) and where its bytes live on the card: S1 and S2 as
// check-byte blocks, S4 and S5 as purse sectors. S3 carries nothing. Pure.
#pragma once

#include "cards/card_layout.h"
#include "cards/purse_sector.h"

#include <cstddef>
#include <cstdint>

namespace velk::cards {

// CardRecord, multi-byte fields little-endian:
//
//   record    card place
//   0-14      S1 block 0 bytes 0-14
//   15-27     S1 block 1 bytes 0-12
//   28-39     S1 block 2 bytes 0-11 (three 32-bit fields)
//   40-43     record number (at most six digits), S1 block 2 bytes 12-14 as BCD
//   44-52     S2 block 0 bytes 6-14
//   53-67     S2 block 1 bytes 0-14
//   68-79     S2 block 2 bytes 0-11 (three 32-bit fields)
//   80-97     S4 purse  (charge purse)
//   98-115    S5 purse  (water purse)
//
//   a purse in the record, at 80 or 98:
//     +0  value (4)  +4 word A (2)  +6 word B (2)  +8 field (4)  +12 Y M D h m s (1 each)
//   WriteCard writes words A and B as 0; ReadCard fills them from the card.
//
//   S1  block 0  [ rec 0 .................................. 14 | chk ]
//       block 1  [ rec 15 ........................ 27 | 00 00 | chk ]
//       block 2  [ rec 28 ................ 39 | BCD 40-43 (3) | chk ]
//   S2  block 0  [ 00 00 00 00 00 00 | rec 44 ............... 52 | chk ]
//       block 1  [ rec 53 .................................. 67 | chk ]
//       block 2  [ rec 68 ...................... 79 | 00 00 00 | chk ]
//   S4, S5       purse sectors (see purse_sector.h)
//
// chk = BlockCheckByte of the block's bytes 0-14.
constexpr size_t kCardRecordBytes = 116;
constexpr size_t kRecordNumberAt = 40;
constexpr size_t kChargePurseAt = 80; // S4
constexpr size_t kWaterPurseAt = 98;  // S5
constexpr size_t kRecordPurseBytes = 18;

// VELK_OUT_OF_RANGE when the record cannot be stored as it stands: a record
// number above 999999 (its seventh digit would be lost) or a date-time field
// too wide for its bits. 0 otherwise.
int32_t CheckCardRecord(const uint8_t* record);

Sector EncodeRecordS1(const uint8_t* record);
Sector EncodeRecordS2(const uint8_t* record);
// The purse of the record at `at` (kChargePurseAt or kWaterPurseAt), words 0.
PurseSector RecordPurse(const uint8_t* record, size_t at);

// Fill the record's bytes of that sector. 0, or VELK_BAD_CHECKSUM when a
// block lacks its check byte (record untouched then).
int32_t DecodeRecordS1(const uint8_t* sector48, uint8_t* record);
int32_t DecodeRecordS2(const uint8_t* sector48, uint8_t* record);
// 0, VELK_NOT_PURSE or VELK_BAD_CHECKSUM as ReadPurseSector.
int32_t DecodeRecordPurse(const uint8_t* sector48, uint8_t* record, size_t at);

} // namespace velk::cards
