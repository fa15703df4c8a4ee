/*
 * Gives a test a window that the library can post to, and keeps a log of every message that
 * reaches it. The constructor registers the static Proc with this object as its context, so each
 * dispatched message is appended to messages_. WaitHostBytes, PumpFor and the destructor pump the
 * calling thread, which is how logged messages come in.
 */
#include "host_window.h"

#include <chrono>

namespace velk::test {

HostWindow::HostWindow() {
    wnd_ = VelkCreateWindow(&HostWindow::Proc, this);
}

HostWindow::~HostWindow() {
    VelkPumpMessages(); // free blocks still queued for this window
    VelkDestroyWindow(wnd_);
}

intptr_t HostWindow::Proc(VelkWnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* ctx) {
    auto* self = static_cast<HostWindow*>(ctx);
    HostMessage m;
    m.msg = msg;
    m.wParam = wParam;
    if (msg == WM_HOST_DATA) {
        auto* block = reinterpret_cast<uint8_t*>(lParam);
        if (block) {
            m.bytes.assign(block, block + wParam);
            // The byte just past the counted data is read to record whether the block was
            // zero-terminated.
            m.zeroTerminated = block[wParam] == 0;
        }
        // Freed right after the copy, so the log never refers into the block; the call is made
        // whether or not block is null.
        VelkLocalFree(block);
    }
    self->messages_.push_back(std::move(m));
    return 0;
}

std::vector<uint8_t> HostWindow::HostBytes() const {
    std::vector<uint8_t> all;
    for (const auto& m : messages_)
        if (m.msg == WM_HOST_DATA) all.insert(all.end(), m.bytes.begin(), m.bytes.end());
    return all;
}

std::vector<uint8_t> HostWindow::WaitHostBytes(size_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        VelkPumpMessages();
        auto bytes = HostBytes();
        if (bytes.size() >= count) return bytes;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // When the deadline has passed, whatever arrived is returned, possibly fewer than count
        // bytes; otherwise it waits at most the remaining time and pumps again.
        if (left <= 0) return bytes;
        VelkWaitMessage(static_cast<int32_t>(left));
    }
}

void HostWindow::PumpFor(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        VelkPumpMessages();
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        VelkWaitMessage(static_cast<int32_t>(left));
    }
}

} // namespace velk::test
