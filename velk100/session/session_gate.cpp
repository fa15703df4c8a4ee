/*
 * Admits a caller only when a session is open and the calling thread owns it. SessionOfCaller sets
 * the last-error text on refusal; CommandGate maps no session to VELK_NOT_OPEN and a foreign
 * thread to VELK_NOT_WRITTEN.
 */
#include "session/session_gate.h"

#include "os/last_error.h"
#include "session/datagram.h"
#include "velk100.h"

namespace velk {

CDatagram* SessionOfCaller() {
    if (!SessionOpen()) {
        os::SetLastErrorText("no session (OpenVelk not called)");
        return nullptr;
    }
    if (!g_pSession->OnOwnerThread()) {
        os::SetLastErrorText("refused: called from a thread other than the one that opened the "
                             "session");
        return nullptr;
    }
    return g_pSession;
}

int32_t CommandGate() {
    if (!SessionOpen()) return VELK_NOT_OPEN;
    return SessionOfCaller() != nullptr ? VELK_OK : VELK_NOT_WRITTEN;
}

} // namespace velk
