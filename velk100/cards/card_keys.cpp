/*
 * Derives a sector's key pair from the root key, card serial and sector with byte-wise XORs,
 * shifts and the installation constants, keeping no state.
 */
#include "cards/card_keys.h"

namespace velk::cards {

SectorKeys DeriveSectorKeys(const uint8_t* rootKey16, const KeyConstants& constants,
                            uint32_t serial, uint8_t sector) {
    SectorKeys keys;
    for (size_t i = 0; i < kKeyBytes; ++i) {
        const auto n = static_cast<uint8_t>(serial >> (8 * (i % 4)));
        const auto a = static_cast<uint8_t>(rootKey16[i] ^ n ^ sector);
        const auto b = static_cast<uint8_t>(rootKey16[8 + i] ^ n ^ sector);
        // The inner cast drops the bits shifted past the byte; for example, 0xC5 << 2 = 0x314
        // keeps 0x14.
        keys.a[i] = static_cast<uint8_t>(static_cast<uint8_t>(a << i) ^ constants.ca);
        keys.b[i] = static_cast<uint8_t>(static_cast<uint8_t>(b << i) ^ constants.cb);
    }
    return keys;
}

} // namespace velk::cards
