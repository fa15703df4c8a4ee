// A whole serial setup for exchange tests: the terminal simulator on a
// pseudo-terminal, a host window that hands replies to the session through the
// reply router, and a serial session whose port is the simulator's line.
#pragma once

#include "reply_router.h"
#include "simulator.h"
#include "velk100.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace velk::test {

using Bytes = std::vector<uint8_t>;

class SerialRig {
  public:
    SerialRig();
    ~SerialRig();
    SerialRig(const SerialRig&) = delete;
    SerialRig& operator=(const SerialRig&) = delete;

    bool Ready() const { return ready_; }
    // Back to a fresh card, no faults, default wait, nothing recorded.
    void Reset();
    // Pumps this thread's messages for about ms milliseconds.
    void Pump(int ms);
    // Posts a frame straight to the session window, as a host does.
    bool PostToSession(const Bytes& frame);
    VelkWnd SessionWindow() const;
    // Runs fn from the host window's procedure at the first pump of the next
    // command's wait (a host window timer that is due at once).
    void DuringNextWait(std::function<void()> fn);
    // A new line after a hang-up: the simulator opens a new pseudo-terminal
    // and the session's port is restarted on it. True when the port runs.
    bool RestartLine();

    termsim::Simulator sim;
    VelkWnd host = 0;
    host::ReplyRouter* router = nullptr;
    // False: the host only records what it receives and hands no frame to
    // the session (a host that relies on the session's reply assembly).
    bool routeReplies = true;
    std::vector<Bytes> hostData;       // every WM_HOST_DATA block, in order
    std::vector<Bytes> terminalFrames; // frames the router kept from the session

  private:
    static intptr_t Proc(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         void* context);
    static void OnFrame(const uint8_t* frame, size_t size, host::ReplyRouter::Route route,
                        void* context);
    bool ready_ = false;
    std::function<void()> duringWait_;
};

// A test suite sharing one rig: opened once, reset before every test.
class RigTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { rig = new SerialRig; }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(rig->Ready());
        rig->Reset();
    }
    static inline SerialRig* rig = nullptr;
};

// Builds a frame from the terminal at address 1.
Bytes TerminalFrame(uint8_t command, const Bytes& payload);

} // namespace velk::test
