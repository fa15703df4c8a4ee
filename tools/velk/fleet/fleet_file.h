// The terminals file of velk fleet: one terminal a line,
//   tcp HOST:PORT [ADDRESS]     a terminal on the network
//   serial DEVICE [ADDRESS]     a terminal on a serial line
// ADDRESS is the terminal's address, 0-65535 (default 1). Words are separated
// by spaces or tabs; "#" starts a comment to the end of the line; blank lines
// are skipped. Two lines naming one terminal are refused: a TCP terminal is
// known by the address its host resolves to (so 127.0.0.1, localhost, 127.1
// and 2130706433 are one), its port and its address. Pure: no I/O (the
// resolver is the caller's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk::cli {

struct FleetTerminal {
    bool tcp = false;
    std::string where;    // HOST:PORT or the device
    std::string host;     // tcp: HOST
    std::string resolved; // tcp: the IPv4 address HOST resolved to; "" when it did not
    int32_t port = 0;     // tcp: PORT
    int32_t address = 1;
    size_t line = 0; // in the file, 1-based
    // "tcp 10.0.0.5:5005 3": how results name it.
    std::string Name() const;
};

// At most this many terminals in one file; a longer file is refused.
constexpr size_t kMaxFleetTerminals = 100000;

// The dotted IPv4 address a host name or address resolves to, "" when it
// does not.
using HostResolver = std::function<std::string(const std::string& host)>;

// The terminals of text, each TCP host resolved by resolve (none: compared
// as written, in any case). False with an error naming the first bad line
// ("line 4: ...") otherwise; also for a file without any terminal.
bool ParseFleetFile(const std::string& text, std::vector<FleetTerminal>& out, std::string& error,
                    const HostResolver& resolve = nullptr);

// Terminals that must not be driven at once, as they share one line: the
// terminals of one serial device together, and those of one TCP address and
// port together (terminals behind one serial-to-network converter), in file
// order. Indexes into terminals; groups in the order their first terminal
// comes.
std::vector<std::vector<size_t>> GroupByLine(const std::vector<FleetTerminal>& terminals);

} // namespace velk::cli
