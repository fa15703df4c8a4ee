// Exports of the record commands: each needs an open session and forwards.
#include "management/record_commands.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::g_pSession;

extern "C" {

// When the gate fails, its code is returned with *count and buffer left untouched, because nothing
// is forwarded.
int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::RecvRecord(*g_pSession, addr, count, buffer, size);
}

// Whether a status reply is awaited (TCP) or the frame is only written and followed by a pause
// (serial) is decided inside by the session's mode.
int32_t DeleteRecord(int32_t addr, int32_t count) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::DeleteRecord(*g_pSession, addr, count);
}

int32_t Re_RecvRecord(int32_t addr, int32_t value, uint8_t* buffer, int32_t size) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::Re_RecvRecord(*g_pSession, addr, value, buffer, size);
}

int32_t ClearRecord(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::ClearRecord(*g_pSession, addr);
}

} // extern "C"
