// velkbench: a crowd of terminals calling a server, many at once from one
// thread (so the callers' own cost stays small beside the server's). Each
// caller connects, sends a real-time record frame with its own sequence,
// reads until the server ends the connection and checks that what came is
// the answer for its own record: the frame's address and command with the
// record's first four bytes as data, as the benchmark hosts answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::bench {

struct CrowdResult {
    int calls = 0;
    int own = 0;   // answered with their own answer
    int lost = 0;  // no answer (or the connection failed)
    int wrong = 0; // an answer, but not their own
    double seconds = 0;
    double medianMs = 0; // from the connect to the server's end, answered calls
    double p95Ms = 0;
};

// Makes calls calls to 127.0.0.1:port, keeping atOnce of them open at any
// time; caller i sends sequence firstSequence + i. Gives up on calls still
// open after timeoutMs in all.
CrowdResult RunCrowd(uint16_t port, int calls, int atOnce, uint32_t firstSequence,
                     int timeoutMs = 120000);

// The answer a benchmark host gives to a record frame (13 bytes), or empty.
std::vector<uint8_t> EchoAnswer(const uint8_t* frame, size_t size);

} // namespace velk::bench
