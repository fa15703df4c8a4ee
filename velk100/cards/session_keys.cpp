#include "cards/session_keys.h"

#include "session/datagram.h"

namespace velk::cards {

bool CanDeriveKeys(const CDatagram& s) {
    return s.m_Settings.Usable(Setting::CA) && s.m_Settings.Usable(Setting::CB) &&
           s.m_Settings.Usable(Setting::RootKey);
}

bool HasParamCardKey(const CDatagram& s) {
    return s.m_Settings.Usable(Setting::ParamCardKey);
}

SectorKeys SessionSectorKeys(const CDatagram& s, uint32_t serial, int index) {
    const KeyConstants constants{s.m_Settings.values.ca[0], s.m_Settings.values.cb[0]};
    return DeriveSectorKeys(s.m_RootKey, constants, serial, CardSector(s, index));
}

uint8_t CardSector(const CDatagram& s, int index) {
    return s.m_CardSectors[index];
}

const uint8_t* TransportKeyA(const CDatagram& s) {
    return s.m_TransportKeys;
}

const uint8_t* TransportKeyB(const CDatagram& s) {
    return s.m_TransportKeys + 8;
}

const uint8_t* ParamCardKey(const CDatagram& s) {
    return s.m_Settings.values.paramCardKey;
}

} // namespace velk::cards
