// What the card sequences take from the session: the five card sectors, the
// transport keys, the root key and the installation's constants, and whether
// the settings they come from are usable.
#pragma once

#include "cards/card_keys.h"
#include "session/session_part.h"

#include <cstdint>

namespace velk {
class CDatagram;
}

namespace velk::cards {

constexpr int kCardSectorCount = 5; // S1-S5

// The card keys' part of a session: the card sectors, the transport keys and
// the root key (at first the settings file's), made at the first use.
struct CardKeys : SessionPart {
    uint8_t sectors[kCardSectorCount] = {1, 2, 3, 4, 5};
    uint8_t transportKeys[16];
    uint8_t rootKey[16];
    explicit CardKeys(const uint8_t* settingsRootKey16);
};
CardKeys& CardKeysOf(CDatagram& s);

// True when CA, CB and the root key are usable (an unusable setting makes the
// sequences that derive keys refuse with 7 before sending anything; the
// calling thread's last-error text then says why).
bool CanDeriveKeys(const CDatagram& s);
// True when the parameter-card key setting is usable.
bool HasParamCardKey(const CDatagram& s);

// Keys of card sector index 0-4 (S1-S5) of the card with this serial number.
SectorKeys SessionSectorKeys(CDatagram& s, uint32_t serial, int index);
uint8_t CardSector(CDatagram& s, int index);
const uint8_t* TransportKeyA(CDatagram& s);
const uint8_t* TransportKeyB(CDatagram& s);
const uint8_t* ParamCardKey(const CDatagram& s);

} // namespace velk::cards
