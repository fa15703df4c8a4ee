// Many terminals in one process, as a host managing a fleet sees them: each
// has its own address, card, records and settings (a Terminal of its own);
// they share one serial line (one pseudo-terminal or device, each terminal
// answering frames for its own address) and each also listens on a loopback
// TCP port of its own. One thread serves them all with one poll loop over
// every socket, so hundreds of terminals cost no thread each.
//
// Each terminal has a serial number of its own (FleetSerialNumber), kept
// through InitTerminal, as a host tells terminals apart by it.
//
// A terminal may be out of reach, each way a host meets in the field:
//   Offline      its TCP port is held but nobody listens: a connect is
//                refused at once (loopback answers a closed port with a reset)
//   Unreachable  its TCP connect never completes: the port listens with a
//                full accept queue, so the host's SYNs are dropped and it
//                waits its whole connect wait, as for a switched-off device
//   Silent       accepts a connection and reads requests, never answers
//   Slow         answers delayMs late
// On the serial line the first three never answer; Slow answers late there too.
// Start/Stop from any thread; the other methods are safe while it runs.
#pragma once

#include "frame_assembler.h"
#include "serial_line.h"
#include "terminal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk::termsim {

enum class Presence { Online, Offline, Unreachable, Silent, Slow };

// "online", "offline", "unreachable", "silent" or "slow".
const char* PresenceName(Presence presence);

// The serial number of the fleet's terminal i: "VK100001" plus i, as
// eight ASCII digits and letters ("VK100001", "VK100002", ...).
std::array<uint8_t, 8> FleetSerialNumber(size_t i);

struct FleetMember {
    uint16_t address = 1;
    Presence presence = Presence::Online;
    int delayMs = 0; // Slow: answer this late
};

struct FleetOptions {
    std::vector<FleetMember> members; // addresses differ
    bool tcp = false;                 // also a TCP port per terminal
    uint16_t basePort = 0;            // member i on basePort + i; 0: any free ports
    std::string device;               // empty: open a pseudo-terminal
    int baud = 115200;                // for a device
    std::array<uint8_t, 4> uid = {0x1A, 0x2B, 0x3C, 0x4D}; // the card on every reader
    bool cardPresent = true;
    size_t records = 0; // card swipe records each terminal holds at the start
};

class Fleet {
  public:
    static constexpr size_t kMaxMembers = 4096;
    static constexpr size_t kMaxFrame = 5000;

    explicit Fleet(FleetOptions options);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Opens the line and the ports and starts the thread. False (with a
    // reason, nothing left open) for no members, too many or repeated
    // addresses, a port range beyond 65535, a port or line that cannot be had.
    bool Start(std::string* error = nullptr);
    // Stops the thread, closes every socket and the line; safe to call twice.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    size_t Size() const { return members_.size(); }
    const FleetMember& Member(size_t i) const { return members_.at(i)->options; }
    const std::string& LinePath() const { return line_.path; }
    // Terminal i's TCP port once started (0 without TCP).
    uint16_t Port(size_t i) const { return members_.at(i)->port; }

    // Runs f with terminal i locked.
    template <class F> auto WithTerminal(size_t i, F&& f) {
        std::lock_guard lock(mu_);
        return f(*members_.at(i)->terminal);
    }
    // Whole frames terminal i received (on the line and over TCP), answered or not.
    uint64_t FramesReceived(size_t i) const { return members_.at(i)->frames.load(); }
    // TCP connections terminal i accepted.
    uint64_t Connections(size_t i) const { return members_.at(i)->connections.load(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    // Bytes due on one connection or line, in the order they go out.
    struct Outbox {
        std::vector<Pending> pending;
        void Schedule(Clock::time_point due, std::vector<uint8_t> bytes);
    };
    struct Slot {
        FleetMember options;
        std::unique_ptr<Terminal> terminal; // under mu_
        uint16_t port = 0;
        int listenFd = -1;
        int plugFd = -1; // Unreachable: the connection that fills the accept queue
        int clientFd = -1;
        host::FrameAssembler assembler{kMaxFrame};
        Outbox out;
        std::atomic<uint64_t> frames{0};
        std::atomic<uint64_t> connections{0};
    };

    bool Check(std::string* error) const;
    bool Listen(Slot& slot, uint16_t port, std::string* error);
    void CloseAll();
    void Loop();
    void Accept(Slot& slot);
    void ReadClient(Slot& slot);
    void ReadLine();
    void DropClient(Slot& slot);
    // Answers a whole frame for slot's terminal into out (network: over TCP).
    void Respond(Slot& slot, const uint8_t* frame, size_t size, bool network, Outbox& out);
    void Flush(int fd, Outbox& out, Clock::time_point now);
    int NextTimeoutMs(Clock::time_point now) const;
    void Wake();

    FleetOptions options_;
    std::vector<std::unique_ptr<Slot>> members_;
    std::vector<int> byAddress_; // address -> member index, -1: none
    SerialLine line_;
    host::FrameAssembler lineAssembler_{kMaxFrame};
    Outbox lineOut_;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_; // every terminal
    std::array<uint8_t, kMaxFrame> replyBuf_{};
};

} // namespace velk::termsim
