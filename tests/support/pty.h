// A pseudo-terminal pair for tests: the library opens the device end by its
// path, the test reads and writes the other end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk::test {

class Pty {
  public:
    Pty(); // opens a raw pair; aborts the test process when the system has none
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& DevicePath() const { return path_; } // give this to StartComm
    int MasterFd() const { return master_; }

    // Writes every byte to the far side (the library's port reads them).
    void Write(const std::vector<uint8_t>& bytes);
    // Reads what the library wrote until `count` bytes are in or timeoutMs passes.
    std::vector<uint8_t> Read(size_t count, int timeoutMs);
    // Reads whatever arrives until the line stays quiet for quietMs (or timeoutMs in all).
    std::vector<uint8_t> ReadUntilQuiet(int quietMs, int timeoutMs);

  private:
    int master_ = -1;
    int slave_ = -1; // kept open so the line does not hang up while the port is closed
    std::string path_;
};

} // namespace velk::test
