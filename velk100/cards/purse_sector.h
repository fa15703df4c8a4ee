// The purse sector: one purse (value and two words) with its copy, and a
// block telling through which terminal, when and with what field it was
// written. Written by WriteCard (S4, S5) and the purse-card commands. Pure.
#pragma once

#include "cards/card_layout.h"

#include <cstdint>

namespace velk::cards {

// Purse sector, 48 bytes:
//
//   block 0  [ purse block: value, ~value, word A, ~A, word B, ~B (see PurseBlock) ]
//   block 1  [ a copy of block 0                                                   ]
//   block 2  [ addr | 00 00 | value 0-2 | field      | date-time   | chk ]
//     byte     0  1   2  3    4  5  6    7 8 9 10     11 12 13 14   15
//
// addr: the terminal address the card was written through (LE); value 0-2: the
// purse value's three low bytes (LE); field: a 32-bit field (LE); date-time:
// packed as PackDateTime; chk: BlockCheckByte of block 2.
struct PurseSector {
    PurseBlock purse;
    uint32_t field = 0;
    DateTime when;
};

Sector BuildPurseSector(const PurseSector& purse, uint16_t address);

// Reads back purse, field and date-time (the address and the value copy in
// block 2 are not returned). 0; VELK_NOT_PURSE when block 0 or block 1 is not
// a purse block (block 1 is checked for form only); VELK_BAD_CHECKSUM when
// block 2 lacks its check byte.
int32_t ReadPurseSector(const uint8_t* sector48, PurseSector& out);

} // namespace velk::cards
