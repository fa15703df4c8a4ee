// The exports of handle sessions that are not terminal commands: open and
// close, the line or connection, the wait time, and the frames that come
// between commands.
#include "api/checked.h"
#include "api/handle_registry.h"
#include "os/last_error.h"

#include <cstring>
#include <new>

namespace velk::api {

namespace {
// Set as the last error text when the registry does not hold the pointer at all; a NULL handle
// gets its own text instead.
constexpr char kNotOpen[] = "not an open session handle (never opened, or already closed)";
constexpr char kOtherThread[] =
    "refused: called from a thread other than the one that opened the session";
} // namespace

// Yields the session inside the handle only when HandleGate returns VELK_OK; otherwise it returns
// nullptr, and HandleGate has already set the last error text.
CDatagram* SessionOf(VelkSession* handle) {
    return HandleGate(handle) == VELK_OK ? &handle->session : nullptr;
}

// NULL is refused before the registry is asked. An owned handle passes without touching the last
// error text. An unknown pointer gives VELK_NOT_OPEN, and both another live thread's handle and an
// orphaned one give VELK_NOT_WRITTEN.
int32_t HandleGate(VelkSession* handle) {
    if (handle == nullptr) {
        os::SetLastErrorText("no session (a NULL VelkSession)");
        return VELK_NOT_OPEN;
    }
    // Only a pointer the registry holds is read at all.
    switch (LookUpHandle(handle)) {
    case HandleState::Owned:
        return VELK_OK;
    case HandleState::NotOpen:
        os::SetLastErrorText(kNotOpen);
        return VELK_NOT_OPEN;
    // An orphaned handle is still refused here, since its owner has ended. Only VelkSessionClose
    // accepts that state, so both cases share the other-thread text after the switch.
    case HandleState::OtherThread:
    case HandleState::Orphaned:
        break;
    }
    os::SetLastErrorText(kOtherThread);
    return VELK_NOT_WRITTEN;
}

} // namespace velk::api

using namespace velk;
using namespace velk::api;

extern "C" {

// Any mode other than VELK_SESSION_SERIAL gives 1. A session is registered before it is returned,
// so every later export can find it. When registration fails, the new session is deleted and
// nullptr is returned, so the caller never holds a pointer the registry does not know.
VELK_API VelkSession* VELK_CALL VelkSessionOpen(int32_t mode, VelkFrameHandler onFrame,
                                                void* context) {
    auto* session =
        new (std::nothrow) VelkSession(mode == VELK_SESSION_SERIAL ? 0 : 1, onFrame, context);
    if (session != nullptr && !RegisterHandle(session)) {
        delete session;
        return nullptr;
    }
    return session;
}

// The lookup decides whether closing is allowed at all. UnregisterHandle then checks the state
// again under the exclusive lock. Suppose two threads both see an orphaned handle: only the one
// whose unregister still finds it deletes it, and the other falls through to the error report.
VELK_API void VELK_CALL VelkSessionClose(VelkSession* session) {
    if (session == nullptr) {
        os::SetLastErrorText("no session (a NULL VelkSession)");
        return;
    }
    const HandleState state = LookUpHandle(session);
    // Its own thread may close it, except from inside its frame handler; any
    // thread may close it once that thread has ended.
    if (state == HandleState::Owned && session->session.Waiting()) {
        os::SetLastErrorText("refused: the session's frame handler may not close it");
        return;
    }
    if (state == HandleState::Owned || state == HandleState::Orphaned) {
        const HandleState taken = UnregisterHandle(session);
        if (taken == HandleState::Owned || taken == HandleState::Orphaned) {
            delete session;
            return;
        }
    }
    // Called only for the last error text, and its result is dropped. This covers another live
    // thread's handle, one never opened, and one a racing close removed between the lookup and the
    // unregister.
    HandleGate(session); // the reason: not open, or another thread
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
    // -1 stands for failure here, so a real descriptor 0 stays distinguishable.
    return OnHandleOr(session, -1, [](CDatagram& s) { return s.LineFd(); });
}

VELK_API int32_t VELK_CALL VelkSessionPoll(VelkSession* session, int32_t timeoutMs) {
    return OnHandleOr(session, -1, [&](CDatagram& s) { return s.PollLine(timeoutMs); });
}

// Returns the reply's full length even when nothing is copied. For example, a 12-byte reply with
// size 8 copies nothing and returns 12, so the caller can retry with 12 bytes. A NULL buffer with
// size 0 is the same query, and an empty reply returns 0.
VELK_API int32_t VELK_CALL VelkSessionLastReply(VelkSession* session, uint8_t* reply,
                                                int32_t size) {
    return OnHandleOr(session, -1, [&](CDatagram& s) -> int32_t {
        // Inside the frame handler a command's reply may be half read.
        if (s.Waiting()) {
            os::SetLastErrorText("refused: the session's frame handler may not read its reply");
            return -1;
        }
        // A NULL buffer is accepted only with size 0, which asks for the length alone.
        if (size < 0 || (reply == nullptr && size > 0)) {
            os::SetLastErrorText("no room for the reply (a NULL buffer or a size below 0)");
            return -1;
        }
        const FrameBuffer& last = s.Reply();
        const auto count = static_cast<int32_t>(last.count);
        // Copies only when the whole reply fits, so the buffer never holds a truncated reply.
        if (count > 0 && count <= size) std::memcpy(reply, last.bytes, last.count);
        return count;
    });
}

} // extern "C"
