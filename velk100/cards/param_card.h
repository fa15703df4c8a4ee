// The parameter card: a 28-byte ParamCardRecord, opaque to the library, in
// the data blocks 1 and 2 of sector 0, whose keys A and B are both the
// installation's parameter-card key. Pure.
#pragma once

#include "cards/card_layout.h"

#include <cstddef>

namespace velk::cards {

// Sector 0 of a parameter card:
//
//   block 0  [ manufacturer block (read-only)            ]
//   block 1  [ rec 0 ........................ 14 | chk  ]
//   block 2  [ rec 15 ................ 27 | 00 00 | chk  ]
//   block 3  [ param key | 08 77 8F 69 | param key       ]   (issued)
//            [ FF..FF    | FF 07 80 69 | FF..FF          ]   (cleared: transport)
constexpr size_t kParamCardRecordBytes = 28;
constexpr int kParamSector = 0;
constexpr int kParamFirstBlock = 1;
constexpr int kParamSecondBlock = 2;

Block EncodeParamFirstBlock(const uint8_t* record);
Block EncodeParamSecondBlock(const uint8_t* record);

} // namespace velk::cards
