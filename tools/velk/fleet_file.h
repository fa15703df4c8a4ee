// The terminals file of velk fleet: one terminal a line,
//   tcp HOST:PORT [ADDRESS]     a terminal on the network
//   serial DEVICE [ADDRESS]     a terminal on a serial line
// ADDRESS is the terminal's address, 0-65535 (default 1). Words are separated
// by spaces or tabs; "#" starts a comment to the end of the line; blank lines
// are skipped. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::cli {

struct FleetTerminal {
    bool tcp = false;
    std::string where; // HOST:PORT or the device
    std::string host;  // tcp: HOST
    int32_t port = 0;  // tcp: PORT
    int32_t address = 1;
    size_t line = 0; // in the file, 1-based
    // "tcp 10.0.0.5:5005 3": how results name it.
    std::string Name() const;
};

// At most this many terminals in one file; a longer file is refused.
constexpr size_t kMaxFleetTerminals = 100000;

// The terminals of text. False with an error naming the first bad line
// ("line 4: ...") otherwise; also for a file without any terminal.
bool ParseFleetFile(const std::string& text, std::vector<FleetTerminal>& out, std::string& error);

// Terminals that must not be driven at once: every TCP terminal alone, the
// terminals of one serial device together, in file order. Indexes into
// terminals; groups in the order their first terminal comes.
std::vector<std::vector<size_t>> GroupByLine(const std::vector<FleetTerminal>& terminals);

} // namespace velk::cli
