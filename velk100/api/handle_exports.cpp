// The exports of handle sessions that are not terminal commands: open and
// close, the line or connection, the wait time, and the frames that come
// between commands.
#include "api/checked.h"
#include "os/last_error.h"

#ifndef _WIN32

#include <new>

namespace velk::api {

CDatagram* SessionOf(VelkSession* handle) {
    if (handle == nullptr) {
        os::SetLastErrorText("no session (a NULL VelkSession)");
        return nullptr;
    }
    if (!handle->session.OnOwnerThread()) {
        os::SetLastErrorText("refused: called from a thread other than the one that opened the "
                             "session");
        return nullptr;
    }
    return &handle->session;
}

int32_t HandleGate(VelkSession* handle) {
    if (handle == nullptr) {
        SessionOf(handle);
        return VELK_NOT_OPEN;
    }
    return SessionOf(handle) != nullptr ? VELK_OK : VELK_NOT_WRITTEN;
}

} // namespace velk::api

using namespace velk;
using namespace velk::api;

extern "C" {

VELK_API VelkSession* VELK_CALL VelkSessionOpen(int32_t mode, VelkFrameHandler onFrame,
                                                void* context) {
    return new (std::nothrow) VelkSession(mode == VELK_SESSION_SERIAL ? 0 : 1, onFrame, context);
}

VELK_API void VELK_CALL VelkSessionClose(VelkSession* session) {
    CDatagram* s = SessionOf(session);
    if (s == nullptr) return;
    if (s->Waiting()) {
        os::SetLastErrorText("refused: the session's frame handler may not close it");
        return;
    }
    delete session;
}

VELK_API int32_t VELK_CALL VelkSessionSetWaitTime(VelkSession* session, uint32_t ms) {
    return OnHandleOr(session, 0, [&](CDatagram& s) { return s.SetWaitTime(ms); });
}

VELK_API int32_t VELK_CALL VelkSessionStartComm(VelkSession* session, const char* port,
                                                const char* settings) {
    return OnHandleOr(session, 0, [&](CDatagram& s) { return s.StartComm(port, settings); });
}

VELK_API int32_t VELK_CALL VelkSessionStopComm(VelkSession* session) {
    return OnHandleOr(session, 0, [](CDatagram& s) { return s.StopComm(); });
}

VELK_API int32_t VELK_CALL VelkSessionWriteCommData(VelkSession* session, const uint8_t* data,
                                                    int32_t count) {
    return OnHandleOr(session, 0, [&](CDatagram& s) { return s.PostWrite(data, count); });
}

VELK_API int32_t VELK_CALL VelkSessionConnectTcpTerminal(VelkSession* session, const char* ip,
                                                         int32_t port) {
    return OnHandleOr(session, 0, [&](CDatagram& s) { return s.ConnectTcpTerminal(ip, port); });
}

VELK_API void VELK_CALL VelkSessionDisConnectTcpTerminal(VelkSession* session) {
    OnHandleDo(session, [](CDatagram& s) { s.DisConnectTcpTerminal(); });
}

VELK_API int32_t VELK_CALL VelkSessionSendDataToTcpTerminal(VelkSession* session,
                                                            const uint8_t* data, int32_t length) {
    return OnHandleOr(session, 0, [&](CDatagram& s) { return s.SendData(data, length); });
}

VELK_API int VELK_CALL VelkSessionFd(VelkSession* session) {
    return OnHandleOr(session, -1, [](CDatagram& s) { return s.LineFd(); });
}

VELK_API int32_t VELK_CALL VelkSessionPoll(VelkSession* session, int32_t timeoutMs) {
    return OnHandleOr(session, -1, [&](CDatagram& s) { return s.PollLine(timeoutMs); });
}

} // extern "C"

#endif // !_WIN32
