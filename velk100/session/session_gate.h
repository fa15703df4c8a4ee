// The gate every export that touches the session passes first. The session
// belongs to the thread that opened it: only that thread may read or change
// it. A call without a session, or from any other thread, is refused before
// anything of the session is read, written or sent, and the calling thread's
// VelkLastErrorText tells which of the two it was.
#pragma once

#include <cstdint>

namespace velk {

class CDatagram;

// The open session when the calling thread owns it; nullptr otherwise (no
// session, or another thread), with the reason set.
CDatagram* SessionOfCaller();

// For exports that return a result code: VELK_OK when the caller may go on,
// VELK_NOT_OPEN without a session, VELK_NOT_WRITTEN from another thread.
int32_t CommandGate();

} // namespace velk
