// A host as a Windows program is one: its own window, which receives
// WM_HOST_DATA, assembles terminal frames from the received bytes and posts
// each one to the session window (the "ToolbarWindow32" child of the host
// window) as WM_SESSION_FRAME, so commands get their replies.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "frame_assembler.h"
#include "velk100.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace velk::wintest {

class HostWindow {
  public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    VelkWnd handle() const { return reinterpret_cast<VelkWnd>(hwnd_); }
    HWND SessionWindow() const;

    // Every byte that came with WM_HOST_DATA, and every whole frame in them.
    const std::vector<uint8_t>& Received() const { return received_; }
    const std::vector<std::vector<uint8_t>>& Frames() const { return frames_; }
    size_t BlocksReceived() const { return blocks_; }
    void Clear();

    // In server mode each WM_HOST_DATA is one terminal's whole message, to be
    // answered: with a handler set, every block goes to it (while the block is
    // still the host's) instead of being assembled into frames for the session.
    using DataHandler = std::function<void(const uint8_t* bytes, size_t count)>;
    void SetDataHandler(DataHandler handler) { handler_ = std::move(handler); }

    // Pumps this thread's messages until pred() holds or timeoutMs passes.
    template <class Pred> bool PumpUntil(Pred pred, DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        for (;;) {
            PumpOnce();
            if (pred()) return true;
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs) return false;
            MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs - spent, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
        }
    }
    static void PumpOnce();

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnHostData(const uint8_t* bytes, size_t count);

    HWND hwnd_ = nullptr;
    host::FrameAssembler assembler_;
    std::vector<uint8_t> received_;
    std::vector<std::vector<uint8_t>> frames_;
    size_t blocks_ = 0;
    DataHandler handler_;
};

} // namespace velk::wintest
