// Windows, thread message queues and window timers on Win32.
//
// The library's windows are real windows of the system classes the host
// expects ("ToolbarWindow32" under a host window, "STATIC" otherwise),
// subclassed so that the library's procedure sees every message first. The
// system's message queues, PostMessage and SetTimer do the rest.
#include "os/os.h"
#include "os/win32/win32.h"

#include <commctrl.h>
#include <mutex>
#include <unordered_set>

namespace velk::os {

namespace {

// What a subclassed window carries: the library's procedure and the class's own.
struct WindowRec {
    WndProc proc;
    void* context;
    WNDPROC original;
};

constexpr const char* kRecProp = "Velk100.Window";

// Thread ids whose queue was closed (CloseThreadQueue): posts to them fail.
std::mutex g_closedMu;
std::unordered_set<DWORD> g_closedThreads;

HWND ToHwnd(Wnd wnd) {
    return reinterpret_cast<HWND>(wnd);
}

WindowRec* RecOf(HWND hwnd) {
    return static_cast<WindowRec*>(GetPropA(hwnd, kRecProp));
}

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRec* rec = RecOf(hwnd);
    if (!rec) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const WNDPROC original = rec->original;
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropA(hwnd, kRecProp);
        delete rec;
        return CallWindowProcA(original, hwnd, msg, wParam, lParam);
    }
    const intptr_t result =
        rec->proc ? rec->proc(reinterpret_cast<Wnd>(hwnd), msg, wParam, lParam, rec->context) : 0;
    // The library's own messages (WM_USER and above) mean nothing to the
    // system class, whose private messages share those numbers: they stop
    // here. Everything else gets the class's default processing.
    if (msg >= WM_USER) return result;
    return CallWindowProcA(original, hwnd, msg, wParam, lParam);
}

void RegisterCommonControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
    });
}

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

} // namespace

void EnsureThreadQueue() {
    MSG m;
    PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

void ForgetClosedThread(DWORD id) {
    std::lock_guard lock(g_closedMu);
    g_closedThreads.erase(id);
}

ThreadId CurrentThreadId() {
    EnsureThreadQueue();
    return GetCurrentThreadId();
}

// ---- Windows ----

Wnd CreateWindow(WndProc proc, void* context, Wnd parent, const char* className) {
    if (!className) return 0;
    RegisterCommonControls();
    EnsureThreadQueue();
    // Hidden: a child without WS_VISIBLE, or an invisible popup without a parent.
    const DWORD style = parent != 0 ? WS_CHILD : WS_POPUP;
    HWND hwnd = CreateWindowExA(0, className, "", style, 0, 0, 0, 0, ToHwnd(parent), nullptr,
                                ThisModule(), nullptr);
    if (!hwnd) return 0;
    auto* rec = new (std::nothrow) WindowRec{proc, context, nullptr};
    if (!rec || !SetPropA(hwnd, kRecProp, rec)) {
        delete rec;
        ::DestroyWindow(hwnd);
        return 0;
    }
    rec->original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    return reinterpret_cast<Wnd>(hwnd);
}

namespace {
// Messages still queued for a window that goes are never dispatched: the
// blocks of those that carry one are freed (the queue is the calling thread's,
// the only one that may destroy the window).
void FreeQueuedBlocks(HWND hwnd) {
    MSG m;
    while (PeekMessageA(&m, hwnd, WM_USER, 0x7FFF, PM_REMOVE | PM_NOYIELD))
        if (IsBlockMessage(m.message)) LocalFree(reinterpret_cast<void*>(m.lParam));
}
BOOL CALLBACK FreeChildBlocks(HWND child, LPARAM) {
    FreeQueuedBlocks(child);
    return TRUE;
}
} // namespace

bool DestroyWindow(Wnd wnd) {
    if (wnd == 0 || !::IsWindow(ToHwnd(wnd))) return false;
    FreeQueuedBlocks(ToHwnd(wnd));
    EnumChildWindows(ToHwnd(wnd), &FreeChildBlocks, 0);
    return ::DestroyWindow(ToHwnd(wnd)) != FALSE;
}

bool IsWindow(Wnd wnd) {
    return wnd != 0 && ::IsWindow(ToHwnd(wnd)) != FALSE;
}

Wnd GetParent(Wnd wnd) {
    return reinterpret_cast<Wnd>(::GetParent(ToHwnd(wnd)));
}

Wnd FindChildWindow(Wnd parent, const char* className) {
    if (!className) return 0;
    return reinterpret_cast<Wnd>(FindWindowExA(ToHwnd(parent), nullptr, className, nullptr));
}

bool PostMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return wnd != 0 && PostMessageA(ToHwnd(wnd), msg, wParam, lParam) != FALSE;
}

intptr_t DispatchMessage(const Msg& m) {
    if (m.wnd == 0) return 0;
    MSG msg{};
    msg.hwnd = ToHwnd(m.wnd);
    msg.message = m.msg;
    msg.wParam = m.wParam;
    msg.lParam = m.lParam;
    return DispatchMessageA(&msg);
}

// ---- The calling thread's queue ----

bool PostThreadMessage(ThreadId thread, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(g_closedMu);
        if (g_closedThreads.count(thread)) return false;
    }
    return thread != 0 && PostThreadMessageA(thread, msg, wParam, lParam) != FALSE;
}

static Msg FromMsg(const MSG& m) {
    return Msg{reinterpret_cast<Wnd>(m.hwnd), m.message, m.wParam, m.lParam};
}

bool PeekMessage(Msg& out) {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return false;
    out = FromMsg(m);
    return true;
}

bool PeekWindowMessage(Wnd wnd, Msg& out) {
    if (wnd == 0) return false;
    // Posted messages of the library only: no timers, no system messages.
    MSG m;
    if (!PeekMessageA(&m, ToHwnd(wnd), WM_USER, 0x7FFF, PM_REMOVE)) return false;
    out = FromMsg(m);
    return true;
}

std::vector<Msg> CloseThreadQueue() {
    {
        std::lock_guard lock(g_closedMu);
        g_closedThreads.insert(GetCurrentThreadId());
    }
    std::vector<Msg> left;
    MSG m;
    while (PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
        left.push_back(FromMsg(m));
    return left;
}

int PumpMessages() {
    int count = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        ++count;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return count;
}

bool WaitMessage(int timeoutMs) {
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
           WAIT_OBJECT_0;
}

int MessageFd() {
    return -1; // the host waits on its own message queue
}

// ---- Window timers ----

bool SetTimer(Wnd wnd, uintptr_t id, uint32_t ms) {
    return wnd != 0 && ::SetTimer(ToHwnd(wnd), id, ms, nullptr) != 0;
}

bool KillTimer(Wnd wnd, uintptr_t id) {
    return wnd != 0 && ::KillTimer(ToHwnd(wnd), id) != FALSE;
}

} // namespace velk::os
