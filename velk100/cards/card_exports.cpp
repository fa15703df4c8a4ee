// Exports of card issuing, parameter cards and purse cards: each needs an
// open session and forwards.
#include "cards/card_issuing.h"
#include "cards/purse_cards.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::g_pSession;

extern "C" {

// Every card export runs CommandGate first and returns any code other than VELK_OK unchanged.
// g_pSession is dereferenced only after the gate has passed.
VELK_API int32_t InitCard(int32_t addr, uint32_t cardSn) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::InitCard(*g_pSession, addr, cardSn);
}

VELK_API int32_t UnInitCard(int32_t addr, uint32_t cardSn) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::UnInitCard(*g_pSession, addr, cardSn);
}

VELK_API int32_t WriteCard(int32_t addr, uint32_t cardSn, const uint8_t* record) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::WriteCard(*g_pSession, addr, cardSn, record);
}

// Same gate, same sectors and same result as WriteCard; the two exports differ only in name.
VELK_API int32_t UpdateCard(int32_t addr, uint32_t cardSn, const uint8_t* record) {
    return WriteCard(addr, cardSn, record);
}

VELK_API int32_t ClearCard(int32_t addr, uint32_t cardSn) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::ClearCard(*g_pSession, addr, cardSn);
}

// record116 must have room for the 116 bytes ReadCard zeroes and fills.
VELK_API int32_t ReadCard(int32_t addr, uint32_t cardSn, uint8_t* record116) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::ReadCard(*g_pSession, addr, cardSn, record116);
}

// Stores the session's sector numbers only, so it still goes through the command gate although
// nothing is sent.
VELK_API int32_t SetCardSector(const uint8_t* sectors5) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::SetCardSector(*g_pSession, sectors5);
}

// Both buffers are copied whole into the session's card keys. Later InitCard and UnInitCard calls
// use the transport keys, and key derivation uses the root key.
VELK_API int32_t SetCardRootKey(const uint8_t* transportKeys16, const uint8_t* rootKey16) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::SetCardRootKey(*g_pSession, transportKeys16, rootKey16);
}

VELK_API int32_t WriteParamCard(int32_t addr, const uint8_t* paramRecord) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::WriteParamCard(*g_pSession, addr, paramRecord);
}

VELK_API int32_t ClearWaterParamCard(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::ClearWaterParamCard(*g_pSession, addr);
}

VELK_API int32_t WriteWaterBurse(int32_t addr, const uint8_t* purseRecord) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::WriteWaterBurse(*g_pSession, addr, purseRecord);
}

VELK_API int32_t WriteChargeBurse(int32_t addr, const uint8_t* purseRecord) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::cards::WriteChargeBurse(*g_pSession, addr, purseRecord);
}

} // extern "C"
