// Exports of server mode: StartServerListen, StopServerListen, the answers
// (SendRealTimeResponse, VelkAnswerMessage), VelkMessagePeer and VelkServerCount.
#include "api/checked.h"
#include "server/server_calls.h"

using namespace velk;
using namespace velk::api;

extern "C" {

// The first argument is unnamed and ignored; only the port reaches ServerStart.
int32_t StartServerListen(int32_t, int32_t port) {
    return OnDefaultOr(0, [&](CDatagram& s) { return ServerStart(s, port); });
}

void StopServerListen(void) {
    OnDefaultDo([](CDatagram& s) { ServerStop(s); });
}

// Answers the message the calling thread last read, as noted by the host frame helpers.
int32_t SendRealTimeResponse(const uint8_t* data, int32_t length) {
    return OnDefaultOr(0, [&](CDatagram& s) { return ServerAnswerLastRead(s, data, length); });
}

int32_t VelkAnswerMessage(const uint8_t* block, const uint8_t* data, int32_t length) {
    return OnDefaultOr(0, [&](CDatagram& s) { return ServerAnswerBlock(s, block, data, length); });
}

int32_t VelkMessagePeer(const uint8_t* block, char* text, int32_t size) {
    return OnDefaultOr(0, [&](CDatagram& s) { return ServerMessagePeer(s, block, text, size); });
}

// Passes -1 as the alternative value where the other server exports pass 0, so it cannot be
// mistaken for a count of zero.
int32_t VelkServerCount(int32_t which) {
    return OnDefaultOr(-1, [&](CDatagram& s) { return ServerCount(s, which); });
}

} // extern "C"
