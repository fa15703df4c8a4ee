// Exports of the card commands: each needs an open session and forwards.
#include "protocol/card_commands.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::g_pSession;

extern "C" {

VELK_API int32_t ReadCardSN(int32_t addr, uint8_t* sn6) {
    // Any code other than VELK_OK from the gate goes back to the caller as it is, and the session
    // pointer is dereferenced only after the gate has passed, so the gate check must stay first.
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    // addr and the sn6 buffer reach the command unchanged, and the command's return value is the
    // export's return value.
    return velk::proto::ReadCardSN(*g_pSession, addr, sn6);
}

// Same shape as ReadCardSN: the gate first, then a forward with every argument passed on as given.
VELK_API int32_t ReadBlockData(int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6,
                               uint8_t* data16) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::ReadBlockData(*g_pSession, addr, block, keyType, key6, data16);
}

VELK_API int32_t WriteBlockData(int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6,
                                const uint8_t* data16) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::WriteBlockData(*g_pSession, addr, block, keyType, key6, data16);
}

// AddCash, DecCash and InitBurse take the same block, keyType and key6 arguments plus an amount,
// and differ only in the command function they call.
VELK_API int32_t AddCash(int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6,
                         int32_t amount) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::AddCash(*g_pSession, addr, block, keyType, key6, amount);
}

VELK_API int32_t DecCash(int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6,
                         int32_t amount) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::DecCash(*g_pSession, addr, block, keyType, key6, amount);
}

VELK_API int32_t InitBurse(int32_t addr, int32_t block, int32_t keyType, const uint8_t* key6,
                           int32_t amount) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::InitBurse(*g_pSession, addr, block, keyType, key6, amount);
}

// The sector exports take a sector number where the block exports take a block number; the export
// forwards it without change.
VELK_API int32_t ReadSectorData(int32_t addr, int32_t sector, int32_t keyType, const uint8_t* key6,
                                uint8_t* data48) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::ReadSectorData(*g_pSession, addr, sector, keyType, key6, data48);
}

VELK_API int32_t WriteSectorData(int32_t addr, int32_t sector, int32_t keyType, const uint8_t* key6,
                                 const uint8_t* data48) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::WriteSectorData(*g_pSession, addr, sector, keyType, key6, data48);
}

// trailer16 is forwarded as given together with the key arguments; the export itself only gates
// and forwards.
VELK_API int32_t WriteSectorKey(int32_t addr, int32_t sector, int32_t keyType, const uint8_t* key6,
                                const uint8_t* trailer16) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::WriteSectorKey(*g_pSession, addr, sector, keyType, key6, trailer16);
}

} // extern "C"
