// The velk tool started as a child process that a test talks to while it
// runs: bytes to its standard input, its standard output line by line, a
// signal, then its exit status. For commands a table of finished runs cannot
// show (a server, data on standard input).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velk::test::cli {

class RunningTool {
  public:
    // Starts velk with args; env holds NAME=VALUE entries added to the
    // environment (VELK_PORT is always taken out). launcher: a program (by
    // its whole path) and its words that run velk in turn, as
    // {"/usr/bin/env", "-u", "NAME"} or {"/usr/bin/setpriv", ...}.
    explicit RunningTool(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::vector<std::string>& launcher = {});
    ~RunningTool(); // kills a child still running
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    bool Started() const { return pid_ > 0; }
    // Writes to the child's standard input (all of it, or false).
    bool Write(const std::string& bytes);
    void CloseInput();
    // The next line of standard output, without its end; false when output
    // ended first or the hang guard ran out.
    bool ReadLine(std::string& line, int guardMs = 60000);
    void Signal(int signal);
    // Closes the input, reads both outputs to their end and waits for the
    // child: its exit status, 128 + the signal when one killed it, -1 when the
    // hang guard ran out.
    int Wait(int guardMs = 60000);

    // Everything read so far.
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

  private:
    // Reads what is there within waitMs; false when both outputs have ended.
    bool Pump(int waitMs);

    pid_t pid_ = -1;
    int in_ = -1, outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
    size_t lineStart_ = 0; // of the next line ReadLine gives
};

} // namespace velk::test::cli
