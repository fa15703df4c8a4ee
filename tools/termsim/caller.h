// The caller: plays a network terminal that calls a host in server mode. It
// connects to the host's port, sends a real-time record frame (command 0x03,
// one 28-byte record), waits for the host's answer until the host ends the
// connection, and checks that the answer is a sound frame for its own record.
// It can also misbehave, as a hostile or broken peer would: send nothing,
// close at once, send its frame in pieces, go away before the answer, stall
// mid-frame, flood, or never read the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::termsim {

enum class CallerBehaviour {
    Record,      // send the record frame, read the answer
    SendNothing, // connect and wait for the host to end the connection
    CloseAtOnce, // connect and close at once
    Pieces,      // send the frame in pieces with pauses between them
    GoAway,      // send the frame, then reset the connection before the answer
    Stall,       // send the frame's lead bytes and part of it, then nothing more
    Flood,       // send floodBytes of garbage (no frame), then read what comes
    NeverRead,   // send the frame with a tiny receive buffer, never read, hold holdMs
};

struct CallerOptions {
    std::string host = "127.0.0.1"; // dotted IPv4
    uint16_t port = 0;
    uint16_t address = 1;  // the terminal address in the frame
    uint32_t sequence = 0; // goes into the record
    CallerBehaviour behaviour = CallerBehaviour::Record;
    int pieces = 3;               // Pieces: how many
    int pieceGapMs = 50;          // Pieces: pause between them
    int goAwayAfterMs = 0;        // GoAway: pause between the frame and the reset
    std::vector<uint8_t> message; // sent instead of the record frame when not empty
    int timeoutMs = 15000;        // bounds the connect and the wait for the host's end
    int recvBufferBytes = 0;      // above 0: our receive buffer, set before connecting
    int readDelayMs = 0;          // pause after sending before reading anything
    size_t floodBytes = 1 << 20;  // Flood: how many bytes
    int holdMs = 15000;           // NeverRead: how long the connection is held unread
    // A host that echoes the record's first four bytes (its sequence) as the
    // answer's data: an answer with other data is for another terminal.
    bool expectEcho = false;
    // Hang up as soon as one whole frame has come, as a terminal does once it
    // has its answer, instead of waiting for the host to end the connection.
    bool endAtAnswer = false;
};

enum class CallEnd {
    Closed,       // the host ended the connection in order
    Reset,        // the connection was reset or broke
    TimedOut,     // the host neither answered nor closed in time
    NotConnected, // the connection could not be made
    LeftEarly,    // we closed before any answer (CloseAtOnce, GoAway)
    HungUp,       // we closed once a whole frame was in (endAtAnswer)
};

struct CallResult {
    bool connected = false;
    size_t sent = 0;
    std::vector<uint8_t> answer; // every byte received
    CallEnd end = CallEnd::NotConnected;
    bool soundFrame = false;    // the answer is one whole frame with a right checksum
    bool answersRecord = false; // ... for our address, with command 0x03 (and our echo)
    // A sound frame that is not our answer: another terminal's address or
    // command, or (expectEcho) another record's sequence.
    bool wrongAnswer = false;
    double answerMs = 0; // from the connect to the end of the call (endAtAnswer: the answer)
};

// The frame a Record caller sends.
std::vector<uint8_t> CallerMessage(const CallerOptions& options);
// Makes one call; blocks until it is over.
CallResult Call(const CallerOptions& options);
// One line telling what the call received.
std::string DescribeCall(const CallResult& result);
const char* CallEndName(CallEnd end);
// A loopback port nobody listens on now (0 when none could be found).
uint16_t FreeLoopbackPort();
// The misbehaviour named by a command-line word (silent, close, stall, flood,
// never-read, go-away, pieces); false for another word.
bool CallerBehaviourByName(const char* name, CallerBehaviour& out);
const char* CallerBehaviourName(CallerBehaviour b);

// termsim --call: the command line of the caller mode.
bool WantsCallerMode(int argc, char** argv);
int CallerMain(int argc, char** argv);

} // namespace velk::termsim
