// The terminals file, in the format of `velk fleet`: one terminal a line,
//   tcp HOST:PORT [ADDRESS]     a terminal on the network
//   serial DEVICE [ADDRESS]     a terminal on a serial line
// ADDRESS 0-65535 (default 1); "#" starts a comment; blank lines skipped; the
// same terminal twice is refused. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkd {

struct TerminalPlace {
    bool tcp = false;
    std::string where; // HOST:PORT or the device
    std::string host;  // tcp: HOST
    int port = 0;      // tcp: PORT
    int address = 1;
    size_t line = 0;

    // "tcp 127.0.0.1:5001 1": how logs name it until its serial number is known.
    std::string Name() const;
};

constexpr size_t kMaxTerminals = 100000;

// False with "line N: why" for the first bad line. An empty file is allowed.
bool ParseTerminals(std::string_view text, std::vector<TerminalPlace>& out, std::string& error);

// Terminals driven one after another: each TCP terminal alone, the terminals
// of one serial device together, in file order (indexes into places).
std::vector<std::vector<size_t>> GroupByLine(const std::vector<TerminalPlace>& places);

} // namespace velkd
