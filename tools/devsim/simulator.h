// Runs the simulated module on a pseudo-terminal: the console opens the
// device end (DevicePath), the simulator reads and answers on the other end
// from its own thread. Answers are spaced by a gap so that a reader with a
// short read interval receives each as a delivery of its own.
#pragma once

#include "protocol.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace devsim {

class Simulator {
  public:
    using Log = std::function<void(const std::string& line)>;

    explicit Simulator(std::vector<Peer> peers = DefaultPeers(), int gapMs = 300);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal and starts answering; false when either fails.
    bool Start();
    void Stop();
    const std::string& DevicePath() const { return path_; }
    // Called on the simulator's thread for every frame received and sent.
    void SetLog(Log log) { log_ = std::move(log); }

  private:
    void Run();
    bool WriteAll(const std::vector<uint8_t>& bytes);

    Device device_;
    int gapMs_;
    int master_ = -1;
    int slave_ = -1; // held open so the line never hangs up while the console's port is closed
    int stopPipe_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
    Log log_;
};

// "55 AA 00 00 04 ..." for logs.
std::string HexDump(std::span<const uint8_t> bytes);

} // namespace devsim
