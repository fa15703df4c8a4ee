// Exports of the TCP client, on the default session.
#include "api/checked.h"

using namespace velk;
using namespace velk::api;

extern "C" {

int32_t ConnectTcpTerminal(const char* ip, int32_t port) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.ConnectTcpTerminal(ip, port); });
}

void DisConnectTcpTerminal(void) {
    OnDefaultDo([](CDatagram& s) { s.DisConnectTcpTerminal(); });
}

int32_t SendDataToTcpTerminal(const uint8_t* data, int32_t length) {
    return OnDefaultOr(0, [&](CDatagram& s) { return s.SendData(data, length); });
}

} // extern "C"
