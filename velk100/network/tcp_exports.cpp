// Exports of the TCP client: each needs an open session and forwards.
#include "os/last_error.h"
#include "session/datagram.h"
#include "velk100.h"

using velk::g_pSession;

extern "C" {

int32_t ConnectTcpTerminal(const char* ip, int32_t port) {
    if (!velk::SessionOpen()) {
        velk::os::SetLastErrorText("no session (OpenVelk not called)");
        return 0;
    }
    return g_pSession->ConnectTcpTerminal(ip, port);
}

void DisConnectTcpTerminal(void) {
    if (velk::SessionOpen()) g_pSession->DisConnectTcpTerminal();
}

int32_t SendDataToTcpTerminal(const uint8_t* data, int32_t length) {
    if (!velk::SessionOpen()) return 0;
    if (length < 0 || (data == nullptr && length > 0)) {
        g_pSession->m_nResult = VELK_OUT_OF_RANGE;
        return 0;
    }
    return g_pSession->TcpExchange(data, length) ? 1 : 0;
}

} // extern "C"
