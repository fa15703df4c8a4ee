/*
 * Supplies the card sequences with keys and sector numbers from a session. A CardKeys part,
 * created on first use, holds the card sectors, the transport keys and a copy of the settings'
 * root key. The usability checks set a last-error text whenever they refuse.
 */
#include "cards/session_keys.h"

#include "os/last_error.h"
#include "session/datagram.h"

#include <cstring>
#include <memory>

namespace velk::cards {

namespace {

// A refusal for want of a key tells why (file, line, setting; never a value).
bool Tell(const CDatagram& s, bool usable) {
    if (!usable) {
        const std::string why = DescribeKeyProblem(s.Settings());
        // DescribeKeyProblem may return an empty string, in which case a generic text is set
        // instead; nothing is set when the keys are usable.
        os::SetLastErrorText(why.empty() ? "an installation key is unusable" : why);
    }
    return usable;
}

} // namespace

CardKeys::CardKeys(const uint8_t* settingsRootKey16) {
    // The transport keys start as sixteen 0xFF bytes, and key A and key B are read as six bytes
    // each from offsets 0 and 8.
    std::memset(transportKeys, 0xFF, sizeof transportKeys);
    std::memcpy(rootKey, settingsRootKey16, sizeof rootKey);
}

CardKeys& CardKeysOf(CDatagram& s) {
    return s.PartOf<CardKeys>(
        PartId::CardKeys, [&] { return std::make_unique<CardKeys>(s.Settings().values.rootKey); });
}

bool CanDeriveKeys(const CDatagram& s) {
    return Tell(s, s.Settings().Usable(Setting::CA) && s.Settings().Usable(Setting::CB) &&
                       s.Settings().Usable(Setting::RootKey));
}

bool HasParamCardKey(const CDatagram& s) {
    return Tell(s, s.Settings().Usable(Setting::ParamCardKey));
}

SectorKeys SessionSectorKeys(CDatagram& s, uint32_t serial, int index) {
    const KeyConstants constants{s.Settings().values.ca[0], s.Settings().values.cb[0]};
    // Only the first byte of CA and of CB enters the constants, and the sector index is mapped to
    // its card sector before the keys are derived.
    return DeriveSectorKeys(CardKeysOf(s).rootKey, constants, serial, CardSector(s, index));
}

uint8_t CardSector(CDatagram& s, int index) {
    return CardKeysOf(s).sectors[index];
}

const uint8_t* TransportKeyA(CDatagram& s) {
    return CardKeysOf(s).transportKeys;
}

const uint8_t* TransportKeyB(CDatagram& s) {
    return CardKeysOf(s).transportKeys + 8;
}

const uint8_t* ParamCardKey(const CDatagram& s) {
    return s.Settings().values.paramCardKey;
}

} // namespace velk::cards
