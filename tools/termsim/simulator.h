// A terminal on a serial line: opens a pseudo-terminal (or a given serial
// device), reads request frames from its byte stream on a thread of its own
// and answers them as the Terminal says, with the misbehaviour asked for.
// Start/Stop may be called from any thread; the other methods are safe to
// call while it runs.
#pragma once

#include "faults.h"
#include "frame_assembler.h"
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

class TcpServer;

struct SimulatorOptions {
    uint16_t address = 1;
    std::string device;                                    // empty: open a pseudo-terminal
    int baud = 115200;                                     // for a device
    std::array<uint8_t, 4> uid = {0x1A, 0x2B, 0x3C, 0x4D}; // the card's UID
};

class Simulator {
  public:
    // Requests may be as long as the library writes (5000 bytes).
    static constexpr size_t kMaxFrame = 5000;

    explicit Simulator(const SimulatorOptions& options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the line and starts the thread. False (with a reason) on failure.
    // After a hang-up (Faults::hangUp), Stop then Start opens a new line.
    bool Start(std::string* error = nullptr);
    // Stops the thread and closes the line; safe to call more than once.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // The device a host opens: the far end of the pseudo-terminal, or the
    // device given in the options.
    const std::string& LinePath() const { return linePath_; }

    // Also answers over TCP, as a network terminal: listens on 127.0.0.1 at
    // port (0: any free port) until Stop. The same terminal answers on both.
    bool StartTcp(uint16_t port = 0, std::string* error = nullptr);
    uint16_t TcpPort() const;
    // Sends bytes to the host connected over TCP, as the terminal's own.
    void SendTcpBytes(const std::vector<uint8_t>& bytes);
    uint64_t TcpConnections() const;

    // The misbehaviour in force; its afterRequests count starts here.
    void SetFaults(const Faults& faults);
    void ClearFaults() { SetFaults(Faults{}); }

    // Runs f with the terminal locked (card, light, beeper, handlers).
    template <class F> auto WithTerminal(F&& f) {
        std::lock_guard lock(mu_);
        return f(terminal_);
    }
    void SetCardPresent(bool present) {
        WithTerminal([present](Terminal& t) { t.SetCardPresent(present); });
    }
    // Where the terminal tells what it does; called on the simulator's thread.
    void SetPrinter(Terminal::Printer printer, void* context) {
        WithTerminal([=](Terminal& t) { t.SetPrinter(printer, context); });
    }

    // Sends bytes on the line as soon as possible (from any thread).
    void SendBytes(const std::vector<uint8_t>& bytes);
    // Sends a real-time record frame, as a terminal does when a card is shown.
    void SendRealTimeRecord();

    uint64_t FramesReceived() const { return framesReceived_.load(); }
    uint64_t RepliesSent() const { return repliesSent_.load(); }
    // The last whole frame received (whether answered or not).
    std::vector<uint8_t> LastRequest() const;
    // The last reply frame the terminal sent over TCP, as misbehaviour shaped
    // it (empty when it sent none); bytes sent before or after it are not in it.
    std::vector<uint8_t> LastTcpReply() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    bool OpenPty(std::string* error);
    bool OpenDevice(std::string* error);
    void CloseLine();
    void Loop();
    void OnFrame(const uint8_t* frame, size_t size);
    void Answer(const uint8_t* reply, size_t size, const Faults& faults);
    void Schedule(Clock::time_point due, std::vector<uint8_t> bytes);
    void FlushDue();
    void WriteAll(const uint8_t* bytes, size_t count);
    void Wake();
    size_t RespondTcp(const uint8_t* frame, size_t size, uint8_t* out, size_t capacity,
                      Faults& faults);
    // The faults for the request just taken (none before afterRequests); under mu_.
    Faults FaultsForRequest();

    SimulatorOptions options_;
    std::string linePath_;
    int lineFd_ = -1;
    int slaveFd_ = -1; // held open so the line never hangs up between hosts
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mu_; // terminal_, faults_, lastRequest_, outbox_
    Terminal terminal_;
    Faults faults_;
    uint64_t requestsSinceFaults_ = 0;
    std::array<uint8_t, kMaxFrame> lastRequest_{};
    size_t lastRequestSize_ = 0;
    std::vector<std::vector<uint8_t>> outbox_;

    // Used by the simulator's thread only.
    host::FrameAssembler assembler_{kMaxFrame};
    std::vector<Pending> pending_;
    std::array<uint8_t, kMaxFrame> replyBuf_{};
    std::array<uint8_t, kMaxFrame> shapedBuf_{};

    std::unique_ptr<TcpServer> tcp_;
    std::vector<uint8_t> lastTcpReply_; // under mu_
    std::atomic<uint32_t> recordSequence_{0};
    std::atomic<uint64_t> framesReceived_{0};
    std::atomic<uint64_t> repliesSent_{0};
};

} // namespace velk::termsim
