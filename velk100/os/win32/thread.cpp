// Worker threads on Win32: created suspended, given their priority, then
// resumed; each has its message queue before Start returns.
#include "os/os.h"
#include "os/win32/win32.h"

#include <process.h>

namespace velk::os {

struct Thread::State {
    HANDLE handle = nullptr;
    ~State() {
        if (handle) CloseHandle(handle);
    }
};

namespace {

// What a new thread takes with it; the thread frees it.
struct Launch {
    std::function<void()> fn;
    HANDLE ready = nullptr; // set once the thread's queue exists
};

int ToWin32Priority(Priority priority) {
    switch (priority) {
    case Priority::Highest:
        return THREAD_PRIORITY_HIGHEST;
    case Priority::AboveNormal:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case Priority::Normal:
        break;
    }
    return THREAD_PRIORITY_NORMAL;
}

unsigned __stdcall ThreadMain(void* arg) {
    auto* launch = static_cast<Launch*>(arg);
    std::function<void()> fn = std::move(launch->fn);
    EnsureThreadQueue();
    SetEvent(launch->ready);
    delete launch;
    fn();
    return 0;
}

} // namespace

bool Thread::Start(std::function<void()> fn, Priority priority) {
    if (started_) return false;
    auto state = std::make_shared<State>();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ready) return false;
    auto* launch = new Launch{std::move(fn), ready};
    unsigned id = 0;
    // _beginthreadex rather than CreateThread: the C runtime sets itself up
    // for the thread.
    const uintptr_t h = _beginthreadex(nullptr, 0, &ThreadMain, launch, CREATE_SUSPENDED, &id);
    if (h == 0) {
        delete launch;
        CloseHandle(ready);
        return false;
    }
    state->handle = reinterpret_cast<HANDLE>(h);
    SetThreadPriority(state->handle, ToWin32Priority(priority));
    ResumeThread(state->handle);
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    id_ = id;
    state_ = std::move(state);
    started_ = true;
    return true;
}

bool Thread::Join(int timeoutMs) {
    if (!started_) return true;
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (WaitForSingleObject(state_->handle, wait) != WAIT_OBJECT_0) return false;
    // The thread has ended: its id may now come back for another thread.
    ForgetClosedThread(id_);
    state_.reset();
    started_ = false;
    id_ = 0;
    return true;
}

Thread::~Thread() {
    // A thread that would not end in time is left to finish on its own.
}

} // namespace velk::os
