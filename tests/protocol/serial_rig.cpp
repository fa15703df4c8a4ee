/*
 * Builds and drives the shared test rig. The constructor starts the simulator, creates the host
 * window and its reply router, opens the session on that window and starts the port on the
 * simulator's line; if any step fails, Ready stays false. The window procedure copies each
 * WM_HOST_DATA block into hostData, passes it to the router when routeReplies is set, and frees
 * it. A timer that is due at once lets DuringNextWait run code from inside the next command's
 * message pump.
 */
#include "serial_rig.h"

#include "frames/frame.h"
#include "os/os.h"
#include "session_link.h"

#include <chrono>
#include <cstring>

namespace velk::test {

namespace {
// A short gap between bytes closes a received chunk quickly.
constexpr uint32_t kReadIntervalMs = 2;
// Proc uses this id to tell the hook's timer apart from any other WM_TIMER.
constexpr uintptr_t kHookTimer = 77;
} // namespace

SerialRig::SerialRig() {
    if (!sim.Start()) return;
    host = VelkCreateWindow(&SerialRig::Proc, this);
    router = new host::ReplyRouter(host);
    router->SetFrameHandler(&SerialRig::OnFrame, this);
    // If the open fails, ready_ stays false, so RigTest's SetUp fails before any test runs.
    if (OpenVelk(host, 0) != 1) return;
    SetReadIntervalTime(kReadIntervalMs);
    ready_ = StartComm(sim.LinePath().c_str(), "115200,n,8,0") == 1;
}

SerialRig::~SerialRig() {
    CloseVelk();
    VelkPumpMessages(); // frees blocks still queued for the host window
    VelkDestroyWindow(host);
    delete router;
    sim.Stop();
}

void SerialRig::Reset() {
    sim.ClearFaults();
    sim.WithTerminal([](termsim::Terminal& t) {
        t.Card() = termsim::MifareCard();
        t.SetCardPresent(true);
        t.SetLed(false);
        t.SetBeep(false);
    });
    SetWaitTime(2000);
    routeReplies = true;
    VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 0);
    VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 0);
    // Pumping before the router reset and the clears drains replies and blocks still queued from
    // the previous test, so they cannot land in the fresh records.
    Pump(20);
    router->Reset();
    hostData.clear();
    terminalFrames.clear();
}

void SerialRig::Pump(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Pumps at least once, so Pump(0) still drains what is queued; each wait is capped by the
        // time left.
        VelkPumpMessages();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        VelkWaitMessage(static_cast<int32_t>(left));
    }
}

VelkWnd SerialRig::SessionWindow() const {
    return host::FindSessionWindow(host);
}

bool SerialRig::PostToSession(const Bytes& frame) {
    return host::PostFrameToSession(SessionWindow(), frame.data(), frame.size());
}

void SerialRig::DuringNextWait(std::function<void()> fn) {
    duringWait_ = std::move(fn);
    // A zero delay makes the timer fire at the first pump, which happens inside the next command's
    // wait.
    os::SetTimer(host, kHookTimer, 0);
}

bool SerialRig::RestartLine() {
    sim.Stop();
    if (!sim.Start()) return false;
    // The simulator restarts first, so LinePath names the new pseudo-terminal before the port
    // reopens on it.
    StopComm();
    return StartComm(sim.LinePath().c_str(), "115200,n,8,0") == 1;
}

intptr_t SerialRig::Proc(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         void* context) {
    auto* self = static_cast<SerialRig*>(context);
    if (msg == WM_TIMER && wParam == kHookTimer) {
        os::KillTimer(wnd, kHookTimer);
        // The function is taken out before it runs, so it fires once and may itself arm a later
        // wait.
        auto fn = std::move(self->duringWait_);
        self->duringWait_ = nullptr;
        if (fn) fn();
        return 0;
    }
    if (msg != WM_HOST_DATA) return 0;
    auto* block = reinterpret_cast<const uint8_t*>(lParam);
    if (block != nullptr) {
        self->hostData.emplace_back(block, block + wParam);
        if (self->routeReplies) self->router->OnHostData(block, wParam);
    }
    // Freed on every WM_HOST_DATA; hostData keeps its own copy.
    VelkLocalFree(reinterpret_cast<void*>(lParam));
    return 0;
}

void SerialRig::OnFrame(const uint8_t* frame, size_t size, host::ReplyRouter::Route route,
                        void* context) {
    if (route == host::ReplyRouter::Route::TerminalInitiated)
        static_cast<SerialRig*>(context)->terminalFrames.emplace_back(frame, frame + size);
}

Bytes TerminalFrame(uint8_t command, const Bytes& payload) {
    Bytes out(proto::FrameSize(payload.size()));
    proto::BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

} // namespace velk::test
