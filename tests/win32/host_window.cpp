/*
 * Creates a hidden window whose procedure finds this object through GWLP_USERDATA, set at
 * WM_NCCREATE from the pointer passed at creation. Each WM_HOST_DATA block goes to OnHostData and
 * is then freed. OnHostData keeps the bytes and either gives them to the handler or assembles them
 * into frames, posting each frame to the session child window in a new block. Blocks only arrive
 * while this thread's messages are pumped.
 */
#include "host_window.h"

#include <cstring>

namespace velk::wintest {

namespace {
constexpr const char* kClassName = "VelkTestHost";
} // namespace

HostWindow::HostWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &HostWindow::Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc); // fails harmlessly once registered
    // Passing this as the creation parameter is what lets Proc tie the window to the object.
    hwnd_ = CreateWindowExA(0, kClassName, "Velk100 test host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                            nullptr, nullptr, wc.hInstance, this);
}

HostWindow::~HostWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
    // Blocks still queued for the window belong to the host.
    MSG m;
    // Messages already posted stay in the thread's queue after DestroyWindow, so their blocks are
    // freed here.
    while (PeekMessageA(&m, nullptr, WM_HOST_DATA, WM_HOST_DATA, PM_REMOVE))
        LocalFree(reinterpret_cast<HLOCAL>(m.lParam));
}

HWND HostWindow::SessionWindow() const {
    return FindWindowExA(hwnd_, nullptr, VELK_SESSION_CLASS, nullptr);
}

void HostWindow::Clear() {
    received_.clear();
    frames_.clear();
    blocks_ = 0;
    // Resetting drops any partial frame, so old bytes cannot join the next ones.
    assembler_.Reset();
}

void HostWindow::PumpOnce() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

LRESULT CALLBACK HostWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Messages that come before WM_NCCREATE find no pointer, so self can be null.
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_HOST_DATA) {
        auto* block = reinterpret_cast<uint8_t*>(lParam);
        if (self && block) self->OnHostData(block, wParam);
        LocalFree(block); // every WM_HOST_DATA block belongs to the host
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void HostWindow::OnHostData(const uint8_t* bytes, size_t count) {
    ++blocks_;
    received_.insert(received_.end(), bytes, bytes + count);
    if (handler_) {
        handler_(bytes, count);
        return;
    }
    assembler_.Feed(bytes, count, [this](const uint8_t* frame, size_t size) {
        frames_.emplace_back(frame, frame + size);
        HWND session = SessionWindow();
        if (!session) return;
        // LPTR zero-fills, so a zero byte follows the frame. The session window owns the block
        // once the post succeeds.
        void* block = LocalAlloc(LPTR, size + 1);
        if (!block) return;
        std::memcpy(block, frame, size);
        if (!PostMessageA(session, WM_SESSION_FRAME, size, reinterpret_cast<LPARAM>(block)))
            LocalFree(block);
    });
}

} // namespace velk::wintest
