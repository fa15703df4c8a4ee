// What the card sequences take from the session: the five card sectors, the
// transport keys, the root key and the installation's constants, and whether
// the settings they come from are usable.
#pragma once

#include "cards/card_keys.h"

#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::cards {

constexpr int kCardSectorCount = 5; // S1-S5

// True when CA, CB and the root key are usable (an unusable setting makes the
// sequences that derive keys refuse with 7 before sending anything; the
// calling thread's last-error text then says why).
bool CanDeriveKeys(const CDatagram& s);
// True when the parameter-card key setting is usable.
bool HasParamCardKey(const CDatagram& s);

// Keys of card sector index 0-4 (S1-S5) of the card with this serial number.
SectorKeys SessionSectorKeys(const CDatagram& s, uint32_t serial, int index);
uint8_t CardSector(const CDatagram& s, int index);
const uint8_t* TransportKeyA(const CDatagram& s);
const uint8_t* TransportKeyB(const CDatagram& s);
const uint8_t* ParamCardKey(const CDatagram& s);

} // namespace velk::cards
