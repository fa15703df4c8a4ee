// Exports of the TCP client: each needs an open session and forwards.
#include "os/last_error.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

extern "C" {

// Returns 0 when the calling thread has no open session, else the session's own result: 1 when
// connected, 0 with the reason left in the last-error text.
int32_t ConnectTcpTerminal(const char* ip, int32_t port) {
    velk::CDatagram* session = velk::SessionOfCaller();
    return session != nullptr ? session->ConnectTcpTerminal(ip, port) : 0;
}

void DisConnectTcpTerminal(void) {
    if (velk::CDatagram* session = velk::SessionOfCaller()) session->DisConnectTcpTerminal();
}

int32_t SendDataToTcpTerminal(const uint8_t* data, int32_t length) {
    velk::CDatagram* session = velk::SessionOfCaller();
    if (session == nullptr) return 0;
    // Bad arguments are refused here as VELK_OUT_OF_RANGE; TcpExchange would report the same input
    // as VELK_NOT_WRITTEN.
    if (length < 0 || (data == nullptr && length > 0)) {
        session->m_nResult = VELK_OUT_OF_RANGE;
        return 0;
    }
    return session->TcpExchange(data, length) ? 1 : 0;
}

} // extern "C"
