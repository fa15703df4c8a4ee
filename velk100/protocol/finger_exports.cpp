// Exports of the fingerprint commands: each needs an open session and forwards.
#include "protocol/finger_commands.h"
#include "session/datagram.h"
#include "velk100.h"

using velk::g_pSession;
using velk::SessionOpen;
namespace proto = velk::proto;

extern "C" {

VELK_API int32_t GetAttendImage(int32_t addr) {
    return SessionOpen() ? proto::GetAttendImage(*g_pSession, addr) : VELK_NOT_OPEN;
}

VELK_API int32_t GetAttendGenchar(int32_t addr, int32_t bufferId) {
    return SessionOpen() ? proto::GetAttendGenchar(*g_pSession, addr, bufferId) : VELK_NOT_OPEN;
}

VELK_API int32_t GetRegmodel(int32_t addr) {
    return SessionOpen() ? proto::GetRegmodel(*g_pSession, addr) : VELK_NOT_OPEN;
}

VELK_API int32_t GetStorechar(int32_t addr, int32_t bufferId, int32_t page) {
    return SessionOpen() ? proto::GetStorechar(*g_pSession, addr, bufferId, page) : VELK_NOT_OPEN;
}

VELK_API int32_t GetSearch(int32_t addr, int32_t bufferId, int32_t startPage, int32_t pageCount,
                           uint16_t* pageFound) {
    if (!SessionOpen()) return VELK_NOT_OPEN;
    return proto::GetSearch(*g_pSession, addr, bufferId, startPage, pageCount, pageFound);
}

VELK_API int32_t GetAttendUpChar(int32_t addr, int32_t bufferId) {
    return SessionOpen() ? proto::GetAttendUpChar(*g_pSession, addr, bufferId) : VELK_NOT_OPEN;
}

VELK_API int32_t ClearImage(int32_t addr) {
    return SessionOpen() ? proto::ClearImage(*g_pSession, addr) : VELK_NOT_OPEN;
}

VELK_API int32_t GetVfypwd(int32_t addr) {
    return SessionOpen() ? proto::GetVfypwd(*g_pSession, addr) : VELK_NOT_OPEN;
}

VELK_API int32_t WriteFingerCard(int32_t addr, const uint8_t* data8) {
    return SessionOpen() ? proto::WriteFingerCard(*g_pSession, addr, data8) : VELK_NOT_OPEN;
}

} // extern "C"
