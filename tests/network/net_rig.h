// A network-mode session connected over loopback TCP to the terminal
// simulator, for tests; and a raw loopback peer for replies no terminal gives.
#pragma once

#include "os/socket.h"
#include "simulator.h"
#include "velk100.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace velk::test {

using Bytes = std::vector<uint8_t>;

// Request or reply frame for terminal address 1.
Bytes Frame(uint8_t command, const Bytes& payload);

// The simulator's terminal back to its first state: no records, factory
// settings, an empty list, no faults.
void ResetTerminal(termsim::Simulator& sim);

class NetRig {
  public:
    NetRig();
    ~NetRig();
    NetRig(const NetRig&) = delete;
    NetRig& operator=(const NetRig&) = delete;

    bool Ready() const { return ready_; }
    // Fresh terminal, no faults; connected anew with the given wait time.
    bool Reset(uint32_t waitMs = 2000);
    bool Connect(uint32_t waitMs);

    termsim::Simulator sim;
    VelkWnd host = 0;

  private:
    bool ready_ = false;
};

class NetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { rig = new NetRig; }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(rig->Ready());
        ASSERT_TRUE(rig->Reset());
    }
    static inline NetRig* rig = nullptr;
};

// The client socket of the open session (os::kInvalidSocket when none).
os::Socket ClientSocket();
// Waits (hang guard only) until at least n bytes are waiting on s; false if they never come.
bool WaitPending(os::Socket s, size_t n);
// Bytes waiting on s now.
size_t Pending(os::Socket s);

// A loopback listener that plays the terminal by hand.
class RawPeer {
  public:
    RawPeer();
    ~RawPeer();
    uint16_t Port() const { return port_; }
    // Accepts the next connection (hang guard 5 s).
    bool Accept();
    // Reads one request frame of `size` bytes from the accepted connection.
    Bytes Read(size_t size);
    void Send(const Bytes& bytes);
    os::Socket Conn() const { return conn_; }
    std::vector<os::Socket> accepted;

  private:
    os::Socket listener_ = os::kInvalidSocket;
    os::Socket conn_ = os::kInvalidSocket;
    uint16_t port_ = 0;
};

} // namespace velk::test
