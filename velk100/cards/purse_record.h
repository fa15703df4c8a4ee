// PurseRecord (22 bytes), the host's buffer for WriteWaterBurse and
// WriteChargeBurse. Pure.
#pragma once

#include "cards/purse_sector.h"

#include <cstddef>
#include <cstdint>

namespace velk::cards {

//   byte  0-3    card serial number (LE; enters the key derivation)
//         4-7    purse value (LE)
//         8-9    word A (LE)
//         10-11  word B (LE)
//         12-15  32-bit field (LE), stored in purse block 2 bytes 7-10
//         16-21  year, month, day, hour, minute, second, one byte each
constexpr size_t kPurseRecordBytes = 22;

struct PurseRecord {
    uint32_t serial = 0;
    PurseSector purse;
};

PurseRecord ReadPurseRecord(const uint8_t* record);

} // namespace velk::cards
