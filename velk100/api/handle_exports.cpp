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

VELK_API VelkSession* VELK_CALL VelkSessionOpen(int32_t mode, const VelkSessionOptions* options) {
    const VelkSessionOptions given = options != nullptr ? *options : VelkSessionOptions{};
    auto* opened = new (std::nothrow)
        VelkSession(mode == VELK_SESSION_SERIAL ? 0 : 1, given.onFrame, given.context);
    if (opened == nullptr) return nullptr;
    opened->session.m_nWaitTime = given.waitMs;
    return opened;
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
    CDatagram* s = SessionOf(session);
    if (s == nullptr) return 0;
    s->m_nWaitTime = ms;
    return static_cast<int32_t>(ms);
}

VELK_API int32_t VELK_CALL VelkSessionStartComm(VelkSession* session, const char* port,
                                                const char* settings) {
    CDatagram* s = SessionOf(session);
    return s != nullptr ? s->StartComm(port, settings) : 0;
}

VELK_API int32_t VELK_CALL VelkSessionStopComm(VelkSession* session) {
    CDatagram* s = SessionOf(session);
    return s != nullptr ? s->StopComm() : 0;
}

VELK_API int32_t VELK_CALL VelkSessionWriteCommData(VelkSession* session, const uint8_t* data,
                                                    int32_t count) {
    CDatagram* s = SessionOf(session);
    return s != nullptr ? s->PostWrite(data, count) : 0;
}

VELK_API int32_t VELK_CALL VelkSessionConnectTcpTerminal(VelkSession* session, const char* ip,
                                                         int32_t port) {
    CDatagram* s = SessionOf(session);
    return s != nullptr ? s->ConnectTcpTerminal(ip, port) : 0;
}

VELK_API void VELK_CALL VelkSessionDisConnectTcpTerminal(VelkSession* session) {
    if (CDatagram* s = SessionOf(session)) s->DisConnectTcpTerminal();
}

VELK_API int32_t VELK_CALL VelkSessionSendDataToTcpTerminal(VelkSession* session,
                                                            const uint8_t* data, int32_t length) {
    CDatagram* s = SessionOf(session);
    if (s == nullptr) return 0;
    if (length < 0 || (data == nullptr && length > 0)) {
        s->m_nResult = VELK_OUT_OF_RANGE;
        return 0;
    }
    return s->TcpExchange(data, length) ? 1 : 0;
}

VELK_API int VELK_CALL VelkSessionFd(VelkSession* session) {
    CDatagram* s = SessionOf(session);
    return s != nullptr ? s->LineFd() : -1;
}

VELK_API int32_t VELK_CALL VelkSessionPoll(VelkSession* session, int32_t timeoutMs) {
    CDatagram* s = SessionOf(session);
    return s != nullptr ? s->PollLine(timeoutMs) : -1;
}

} // extern "C"

#endif // !_WIN32
