// A host window for tests: records what the library posts to it and frees
// every WM_HOST_DATA block as a host must.
#pragma once

#include "velk100.h"

#include <cstdint>
#include <vector>

namespace velk::test {

struct HostMessage {
    uint32_t msg = 0;
    uintptr_t wParam = 0;
    std::vector<uint8_t> bytes;  // WM_HOST_DATA: the wParam bytes of the block
    bool zeroTerminated = false; // WM_HOST_DATA: a zero byte follows them in the block
};

class HostWindow {
  public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    VelkWnd Handle() const { return wnd_; }
    const std::vector<HostMessage>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }
    // All WM_HOST_DATA bytes received so far, joined.
    std::vector<uint8_t> HostBytes() const;
    // Pumps the calling thread until `count` WM_HOST_DATA bytes are in or timeoutMs passes.
    std::vector<uint8_t> WaitHostBytes(size_t count, int timeoutMs);
    // Pumps the calling thread for about ms milliseconds.
    void PumpFor(int ms);

  private:
    static intptr_t Proc(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* ctx);
    VelkWnd wnd_ = 0;
    std::vector<HostMessage> messages_;
};

} // namespace velk::test
