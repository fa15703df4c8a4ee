// Exports of the fingerprint commands: each needs an open session and forwards.
#include "protocol/finger_commands.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

using velk::g_pSession;
namespace proto = velk::proto;

extern "C" {

VELK_API int32_t GetAttendImage(int32_t addr) {
    // A gate code other than VELK_OK comes back to the caller unchanged and the session is not
    // touched; only after the gate passes is *g_pSession used, so the order of these two steps
    // matters.
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetAttendImage(*g_pSession, addr);
}

// bufferId is passed through as given, as are the other numeric arguments of these exports.
VELK_API int32_t GetAttendGenchar(int32_t addr, int32_t bufferId) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetAttendGenchar(*g_pSession, addr, bufferId);
}

VELK_API int32_t GetRegmodel(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetRegmodel(*g_pSession, addr);
}

VELK_API int32_t GetStorechar(int32_t addr, int32_t bufferId, int32_t page) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetStorechar(*g_pSession, addr, bufferId, page);
}

// pageFound is the only output pointer among these exports; it goes to the command unchanged, and
// whatever the command returns, success or error code, is returned from here.
VELK_API int32_t GetSearch(int32_t addr, int32_t bufferId, int32_t startPage, int32_t pageCount,
                           uint16_t* pageFound) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetSearch(*g_pSession, addr, bufferId, startPage, pageCount, pageFound);
}

VELK_API int32_t GetAttendUpChar(int32_t addr, int32_t bufferId) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetAttendUpChar(*g_pSession, addr, bufferId);
}

// ClearImage and GetVfypwd take only the terminal address, like GetAttendImage and GetRegmodel.
VELK_API int32_t ClearImage(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::ClearImage(*g_pSession, addr);
}

VELK_API int32_t GetVfypwd(int32_t addr) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::GetVfypwd(*g_pSession, addr);
}

// data8 is read-only here and forwarded as given.
VELK_API int32_t WriteFingerCard(int32_t addr, const uint8_t* data8) {
    if (const int32_t gate = velk::CommandGate(); gate != VELK_OK) return gate;
    return proto::WriteFingerCard(*g_pSession, addr, data8);
}

} // extern "C"
