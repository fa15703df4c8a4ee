#include "cards/session_keys.h"

#include "os/last_error.h"
#include "session/datagram.h"

namespace velk::cards {

namespace {

// A refusal for want of a key tells why (file, line, setting; never a value).
bool Tell(const CDatagram& s, bool usable) {
    if (!usable) {
        const std::string why = DescribeKeyProblem(s.m_Settings);
        os::SetLastErrorText(why.empty() ? "an installation key is unusable" : why);
    }
    return usable;
}

} // namespace

bool CanDeriveKeys(const CDatagram& s) {
    return Tell(s, s.m_Settings.Usable(Setting::CA) && s.m_Settings.Usable(Setting::CB) &&
                       s.m_Settings.Usable(Setting::RootKey));
}

bool HasParamCardKey(const CDatagram& s) {
    return Tell(s, s.m_Settings.Usable(Setting::ParamCardKey));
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
