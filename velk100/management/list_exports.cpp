// Exports of the black and white list commands: each needs an open session and forwards.
#include "management/list_commands.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::g_pSession;

extern "C" {

// When the gate fails, its code is returned and the list is not read. Otherwise the call goes to
// the library function on the global session, which returns 7 for a null list or an entry count
// that is negative or too large for the frame.
int32_t DownLoadIcBlackOrWhite(int32_t addr, const uint8_t* list) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::DownLoadIcBlackOrWhite(*g_pSession, addr, list);
}

// A null out gives 7 before any exchange. On 0, *out holds the byte behind the status byte; a
// reply without that byte gives 6.
int32_t CardIsBlackOrWhite(int32_t addr, uint32_t cardNo, uint8_t* out) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::CardIsBlackOrWhite(*g_pSession, addr, cardNo, out);
}

int32_t DownLoadIDBlackOrWhite(int32_t addr, const uint8_t* list) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::DownLoadIDBlackOrWhite(*g_pSession, addr, list);
}

int32_t ClearBlackOrWhite(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::ClearBlackOrWhite(*g_pSession, addr);
}

int32_t GetBlackOrWhiteCount(int32_t addr, uint32_t* count) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return velk::mgmt::GetBlackOrWhiteCount(*g_pSession, addr, count);
}

} // extern "C"
