// Running the velk tool as a user does, for tables of invocations: each case
// starts a terminal simulator on a pseudo-terminal (and over TCP when asked),
// runs velk once per step and checks its exit status, standard output and
// standard error, then the terminal's state and any files it wrote.
//
// In a step's arguments "{port}" becomes the simulator's device, "{tcp}" its
// HOST:PORT on loopback (the case asks for it with tcp = true), "{tcpport}"
// that port alone, "{closed}" a
// loopback port where nothing listens and "{dir}" a fresh folder of the case,
// which is also each run's XDG_RUNTIME_DIR unless the step sets one.
#pragma once

#include "simulator.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace velk::test::cli {

struct Step {
    std::vector<std::string> args;
    int status;
    std::string out = "";              // POSIX extended expression searched in standard output
    std::string err = "^$";            // ... in standard error
    bool terminal = false;             // standard output on a pseudo-terminal
    std::vector<std::string> env = {}; // NAME=VALUE for this run ("{dir}" replaced)
    // Acts on the simulator right before this run (faults off, a new line, records added).
    std::function<void(termsim::Simulator&)> before = nullptr;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::function<void(termsim::Simulator&)> setup = nullptr;
    std::function<bool(termsim::Terminal&)> after = nullptr; // the terminal's state afterwards
    bool tcp = false;                                        // the simulator also listens on TCP
    std::function<void(const std::string& dir)> files = nullptr; // writes input files first
    std::function<void(const std::string& dir)> check = nullptr; // checks files (EXPECT_*) last
};

inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Runs every step of the case, reporting failures through GoogleTest.
void RunCase(const Case& c);

// POSIX extended expression search: "." matches a newline too, ^ and $ the
// ends of the text.
bool Search(const std::string& text, const std::string& pattern);

// A fresh folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The velk program under test, for runs a table cannot describe (through a shell).
std::string ToolPath();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A table of cases as a parameterised test suite: one test per case, named by it.
#define VELK_CLI_TABLE(Suite, cases)                                                               \
    class Suite : public ::testing::TestWithParam<::velk::test::cli::Case> {};                     \
    TEST_P(Suite, RunsAsTheTableSays) {                                                            \
        ::velk::test::cli::RunCase(GetParam());                                                    \
    }                                                                                              \
    INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::ValuesIn(cases),                             \
                             [](const ::testing::TestParamInfo<::velk::test::cli::Case>& info) {   \
                                 return std::string(info.param.name);                              \
                             })

// A loopback port for connection tests: bound to it (listening when asked,
// so no one else can listen there), or refusing connections when not.
class ReservedPort {
  public:
    explicit ReservedPort(bool listening = false, bool anyAddress = false);
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The default card's serial number as sn prints it: UID, check byte, SAK.
inline const std::string kSn = "1A2B3C4D4008";

} // namespace velk::test::cli
