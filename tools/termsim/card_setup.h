// Cards as an installation issues them, for putting a card on the reader that
// is not blank: issued by this installation, by another one (another root
// key), or with one sector keyed differently. Uses the library's own card
// layouts and key derivation, so what it issues is what InitCard issues. Pure.
#pragma once

#include "cards/card_keys.h"
#include "mifare_card.h"
#include "session/install_settings.h"

#include <array>
#include <cstdint>

namespace velk::termsim {

struct Installation {
    cards::KeyConstants constants;
    std::array<uint8_t, 16> rootKey{};
    std::array<uint8_t, 5> sectors = {1, 2, 3, 4, 5}; // S1-S5

    // The installation a settings file describes (built-in defaults where it
    // gives nothing).
    static Installation FromSettings(const InstallSettings& settings);
    // The same constants and sectors with another root key: its cards do not
    // open to this installation's keys.
    Installation Other() const;
};

// The 32-bit card serial number a host takes from ReadCardSN: bytes 0-3,
// little-endian.
uint32_t CardSerial(const MifareCard& card);

// Gives every sector S1-S5 its derived keys and the issued access bits, as
// InitCard does.
void IssueCard(MifareCard& card, const Installation& installation);
// Gives one sector the keys installation derives for it, with issued access bits.
void IssueSector(MifareCard& card, const Installation& installation, uint8_t sector);

enum class SectorState { Transport, Issued, Other };
const char* SectorStateText(SectorState s);
// Whether a sector's trailer holds the transport keys and bits, the keys and
// bits this installation issues it with, or anything else.
SectorState SectorStateOf(const MifareCard& card, const Installation& installation, uint8_t sector);

} // namespace velk::termsim
