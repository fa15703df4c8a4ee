// Runs a program for a test and collects its exit status and output. Its
// standard input is /dev/null; its standard output is a pipe, or a
// pseudo-terminal when the test needs the program to see a terminal.
#pragma once

#include <string>
#include <vector>

namespace velk::test {

struct ProcessResult {
    int status = -1;      // exit status; 128 + signal when killed by one
    std::string out, err; // standard output and standard error
    bool hung = false;    // killed by the hang guard
};

struct ProcessOptions {
    std::vector<std::string> env;   // NAME=VALUE added to (or replacing in) the environment
    std::vector<std::string> unset; // names taken out of the environment
    bool stdoutTerminal = false;    // standard output on a pseudo-terminal
    int hangGuardMs = 120000;       // a guard only: never reached by a sound run
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

} // namespace velk::test
