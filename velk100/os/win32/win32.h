// What the Win32 backend's files share (internal to the OS layer).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The OS layer's functions carry the system's names; the system's macros of
// the same names (CreateWindow -> CreateWindowA, ...) would rename them.
#undef CreateWindow
#undef PostMessage
#undef DispatchMessage
#undef PostThreadMessage
#undef PeekMessage
#undef MessageBox

namespace velk::os {

// Makes the calling thread's message queue exist.
void EnsureThreadQueue();
// A thread that closed its queue has been joined: its id may come back for another.
void ForgetClosedThread(DWORD id);

} // namespace velk::os
