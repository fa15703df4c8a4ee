// Terminals calling a host in server mode, all at once: each of `terminals`
// connections (terminal addresses 1..N, from 127.0.0.1) sends one real-time
// record frame with a card from the list, reads the answer frame, and calls
// again once the host has closed the connection, `calls` times. One thread,
// non-blocking sockets. The time of a call: from its frame sent to the whole
// answer frame received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkdbench {

struct CallRun {
    std::vector<double> micros; // one per answered call
    long failed = 0;            // no whole answer
    std::string why;            // the first failure
};

CallRun CallAtOnce(uint16_t port, int terminals, int calls, const std::vector<uint32_t>& cards,
                   uint32_t seed);

// A real-time record frame as a terminal sends it: the sequence in the record's
// first four bytes, the card in the next four.
std::vector<uint8_t> CallFrame(int address, uint32_t sequence, uint32_t card);

} // namespace velkdbench
