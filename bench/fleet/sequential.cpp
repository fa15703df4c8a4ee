// The flat API's session: one per process, so one terminal at a time.
#include "modes.h"
#include "velk100.h"

namespace velk::fleetbench {

namespace {

// Fits the flat API's process-wide connection to the Link interface that FetchTerminal uses; it
// holds no state, so every call goes to the one session that OpenVelk set up.
class FlatLink : public Link {
  public:
    bool Connect(const char* ip, uint16_t port) override {
        // ConnectTcpTerminal reports success as 1; any other value counts as a failed connection.
        return ConnectTcpTerminal(ip, port) == 1;
    }
    int32_t RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size) override {
        return ::RecvRecord(addr, count, buffer, size);
    }
    int32_t DeleteRecord(int32_t addr, int32_t count) override {
        return ::DeleteRecord(addr, count);
    }
    void Disconnect() override { DisConnectTcpTerminal(); }
};

} // namespace

RunResult RunSequential(const std::vector<TcpTerminal>& fleet, uint32_t waitMs) {
    RunResult run;
    // The window procedure frees each WM_HOST_DATA buffer it receives, so host data arriving
    // during the run is released rather than kept.
    const VelkWnd wnd = VelkCreateWindow(
        [](VelkWnd, uint32_t msg, uintptr_t, intptr_t lParam, void*) -> intptr_t {
            if (msg == WM_HOST_DATA) VelkLocalFree(reinterpret_cast<void*>(lParam));
            return 0;
        },
        nullptr);
    // On failure the window is destroyed and run.ran stays false, with the reason in run.why.
    if (OpenVelk(wnd, 1) != 1) {
        run.why = "OpenVelk failed";
        VelkDestroyWindow(wnd);
        return run;
    }
    SetWaitTime(waitMs);
    FlatLink link;
    const auto start = std::chrono::steady_clock::now();
    // Terminals are fetched in fleet order, so run.terminals lines up index for index with fleet.
    for (const TcpTerminal& t : fleet)
        run.terminals.push_back(FetchTerminal(link, t));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ran = true;
    // Closing comes before the message pump, and the pump before the window is destroyed, so
    // messages still pending reach the procedure that frees their buffers.
    CloseVelk();
    VelkPumpMessages();
    VelkDestroyWindow(wnd);
    return run;
}

} // namespace velk::fleetbench
