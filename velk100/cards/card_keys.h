// Sector keys of an issued card, derived from the installation's root key,
// the card's serial number and the sector number, so that they differ from
// card to card and from sector to sector. Pure.
#pragma once

#include "cards/card_layout.h"

#include <cstdint>

namespace velk::cards {

constexpr size_t kRootKeyBytes = 16; // bytes 0-7 root half for key A, 8-15 for key B

// The installation's derivation constants (settings "ca" and "cb").
struct KeyConstants {
    uint8_t ca = 0;
    uint8_t cb = 0;
};

struct SectorKeys {
    Key a{};
    Key b{};
};

// For i = 0 to 5 (bytes 6 and 7 are computed but never become key bytes):
//
//   N = serial LE (4 bytes) twice      T = sector low byte, 8 times
//   a = (RA[i] ^ N[i] ^ T[i]) << i     b = (RB[i] ^ N[i] ^ T[i]) << i   (within the byte)
//   key A[i] = a ^ CA                  key B[i] = b ^ CB
//
// So root bytes 6, 7, 14 and 15 never reach a key, and of root byte i only
// the low 8 - i bits do.
SectorKeys DeriveSectorKeys(const uint8_t* rootKey16, const KeyConstants& constants,
                            uint32_t serial, uint8_t sector);

} // namespace velk::cards
