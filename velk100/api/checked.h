// The one check every export that runs on a session passes first: the
// default session of the flat exports, or a handle session (looked up among
// the open ones, handle_registry.h). A call without its session gives 8, a
// call from another thread than the session's 1, both with the reason in the
// calling thread's last-error text; the call then runs on the session.
#pragma once

#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

#include <cstdint>

// A handle session: the session object and the host's frame handler, which
// the session hands every frame that is no reply.
struct VelkSession {
    VelkSession(int32_t mode, VelkFrameHandler handler, void* handlerContext)
        : onFrame(handler), context(handlerContext),
          session(mode, velk::FrameSink{&VelkSession::Deliver, this}) {}
    static void Deliver(void* self, const uint8_t* frame, size_t size) {
        auto* handle = static_cast<VelkSession*>(self);
        if (handle->onFrame != nullptr) handle->onFrame(handle, frame, size, handle->context);
    }
    const VelkFrameHandler onFrame;
    void* const context;
    velk::CDatagram session;
};

namespace velk::api {

// Runs call(session) on the default session: a command, whose refusal is
// its result code.
template <class Call> int32_t OnDefault(Call&& call) {
    if (const int32_t gate = CommandGate(); gate != VELK_OK) return gate;
    return call(*g_pSession);
}
// The same for an export whose refusal is a value of its own (0, -1, ...).
template <class R, class Call> R OnDefaultOr(R refused, Call&& call) {
    CDatagram* session = SessionOfCaller();
    return session != nullptr ? static_cast<R>(call(*session)) : refused;
}
// The same for an export without a result.
template <class Call> void OnDefaultDo(Call&& call) {
    if (CDatagram* session = SessionOfCaller()) call(*session);
}

// The handle's session when it is open and the calling thread owns it;
// nullptr otherwise (NULL, a handle never opened or already closed, another
// thread), with the reason set. A handle that is not open is never read.
CDatagram* SessionOf(VelkSession* handle);
// VELK_OK when the caller may go on, VELK_NOT_OPEN for NULL or a handle that
// is not open, VELK_NOT_WRITTEN from another thread.
int32_t HandleGate(VelkSession* handle);

// Runs call(session) on a handle session; the three forms of the default
// session's helpers.
template <class Call> int32_t OnHandle(VelkSession* handle, Call&& call) {
    if (const int32_t gate = HandleGate(handle); gate != VELK_OK) return gate;
    return call(handle->session);
}
template <class R, class Call> R OnHandleOr(VelkSession* handle, R refused, Call&& call) {
    CDatagram* session = SessionOf(handle);
    return session != nullptr ? static_cast<R>(call(*session)) : refused;
}
template <class Call> void OnHandleDo(VelkSession* handle, Call&& call) {
    if (CDatagram* session = SessionOf(handle)) call(*session);
}

} // namespace velk::api
