// The termsim program playing a fleet, run as a child process: started with
// the arguments given, its terminal list read from its output, stopped with
// SIGTERM.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velk::fleetbench {

struct TcpTerminal {
    int32_t address = 0;
    uint16_t port = 0;
    std::string state; // "" online, else as termsim prints it ("unreachable", "slow (300 ms)")
};

class TermsimProcess {
  public:
    TermsimProcess() = default;
    ~TermsimProcess();
    TermsimProcess(const TermsimProcess&) = delete;
    TermsimProcess& operator=(const TermsimProcess&) = delete;

    // Runs path with args and reads until its "N terminals ready" line. False
    // (with a reason) when it cannot start or ends before that.
    bool Start(const std::string& path, const std::vector<std::string>& args, std::string& error);
    // Ends it (SIGTERM) and waits; its exit status, -1 when it was not running.
    int Stop();
    const std::vector<TcpTerminal>& Terminals() const { return terminals_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::vector<TcpTerminal> terminals_;
};

} // namespace velk::fleetbench
