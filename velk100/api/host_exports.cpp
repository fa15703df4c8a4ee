// The host-facing window functions of the public header (Linux; the Windows
// DLL's hosts use their own windows).
#include "os/os.h"
#include "velk100.h"

using namespace velk;

extern "C" {

// Creates a host window under the class name "VelkHost", passing the caller's procedure and
// context through unchanged.
VelkWnd VelkCreateWindow(VelkWndProc proc, void* context) {
    return os::CreateWindow(proc, context, 0, "VelkHost");
}

// The boolean results of the os layer become 1 or 0 for C callers, here and in the posting and
// waiting exports below.
int VelkDestroyWindow(VelkWnd wnd) {
    return os::DestroyWindow(wnd) ? 1 : 0;
}

int VelkPostMessage(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return os::PostMessage(wnd, msg, wParam, lParam) ? 1 : 0;
}

// Passes the int from os::PumpMessages through unchanged.
int VelkPumpMessages(void) {
    return os::PumpMessages();
}

int VelkWaitMessage(int32_t timeoutMs) {
    return os::WaitMessage(timeoutMs) ? 1 : 0;
}

// Hands out the os layer's message descriptor as it is.
int VelkMessageFd(void) {
    return os::MessageFd();
}

VelkWnd VelkFindChildWindow(VelkWnd parent, const char* className) {
    return os::FindChildWindow(parent, className);
}

void* VelkLocalAlloc(size_t bytes) {
    return os::LocalAlloc(bytes);
}

void VelkLocalFree(void* block) {
    os::LocalFree(block);
}

void VelkSetMessageBoxHandler(void (*handler)(const char*, const char*, void*), void* context) {
    os::SetMessageBoxHandler(handler, context);
}

} // extern "C"
