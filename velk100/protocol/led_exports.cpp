// Exports of the light and beeper commands: each needs an open session and forwards.
#include "protocol/led_commands.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::g_pSession;

extern "C" {

VELK_API int32_t OpenLed(int32_t addr) {
    // A failing gate code is returned as it is before the session is dereferenced; otherwise the
    // command's own result comes back.
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::OpenLed(*g_pSession, addr);
}

VELK_API int32_t CloseLed(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::CloseLed(*g_pSession, addr);
}

// The beeper exports follow the same gate-then-forward order as the light ones, with the address
// as their only argument.
VELK_API int32_t OpenBeep(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::OpenBeep(*g_pSession, addr);
}

VELK_API int32_t CloseBeep(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::proto::CloseBeep(*g_pSession, addr);
}

} // extern "C"
