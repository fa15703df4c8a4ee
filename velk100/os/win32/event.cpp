// Manual-reset events, the combined wait on an event and the calling thread's
// queue, and pauses, on Win32.
#include "os/os.h"
#include "os/win32/win32.h"

namespace velk::os {

Event::Event() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Event::~Event() {
    if (handle_) CloseHandle(handle_);
}

void Event::Set() {
    if (handle_) SetEvent(handle_);
}

void Event::Reset() {
    if (handle_) ResetEvent(handle_);
}

bool Event::IsSet() const {
    return Wait(0);
}

bool Event::Wait(int timeoutMs) const {
    if (!handle_) return false;
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(handle_, wait) == WAIT_OBJECT_0;
}

WaitResult WaitEventOrMessage(const Event& ev, int timeoutMs) {
    if (!ev.valid()) return WaitResult::Failed;
    EnsureThreadQueue();
    HANDLE h = ev.handle();
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // MWMO_INPUTAVAILABLE: messages already queued count, not only new ones.
    switch (MsgWaitForMultipleObjectsEx(1, &h, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE)) {
    case WAIT_OBJECT_0:
        return WaitResult::Event;
    case WAIT_OBJECT_0 + 1:
        return WaitResult::Message;
    case WAIT_TIMEOUT:
        return WaitResult::Timeout;
    default:
        return WaitResult::Failed;
    }
}

void Sleep(int ms) {
    if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}

} // namespace velk::os
