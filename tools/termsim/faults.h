// Ways the simulated terminal and its line can misbehave, for trying out how
// a host copes. ReshapeReply applies the ones that change the reply bytes
// (command byte, status, length, address, a byte changed or lost on the
// line); the simulator applies the timing ones (late, never, split, extra
// bytes, unsolicited frame, hang-up) and, on TCP, closing or resetting the
// connection. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::termsim {

struct Faults {
    bool silent = false;             // never answer
    int delayMs = 0;                 // answer this late
    int replyCommand = -1;           // 0-255: answer with this command byte instead
    bool shortReply = false;         // one payload byte fewer (still a well-formed frame)
    int forcedStatus = -1;           // 0-255: answer with this status byte alone
    int splitPieces = 0;             // above 1: send the reply in this many pieces
    int splitGapMs = 20;             // pause between the pieces
    std::vector<uint8_t> trailing{}; // bytes sent right after the reply
    bool unsolicitedFirst = false;   // a real-time record frame goes out before the reply
    int unsolicitedGapMs = 20;       // pause between that frame and the reply
    std::vector<uint8_t> leading{};  // bytes sent right before the reply
    bool closeInstead = false;       // TCP: close the connection instead of answering
    bool resetInstead = false;       // TCP: reset the connection instead of answering
    int replyAddress = -1;           // 0-65535: answer as the terminal at this address
    int corruptAt = -1;              // 0 and up: this byte of the reply changes on the line
    uint8_t corruptXor = 0xFF;       // ... by this pattern
    int truncateBy = 0;              // the reply loses its last N bytes on the line
    bool hangUp = false;             // serial: hang up the line instead of answering
    int afterRequests = 0;           // the faults start after this many requests (from SetFaults)
    int lateFirst = 0;   // the first N faulty requests are answered lateFirstMs late (not delayMs)
    int lateFirstMs = 0; // ... this late; later requests as delayMs says
    int foreignFirst = -1;  // TCP, 0-65535: a copy of the reply as from this address goes first
    int refuseCommand = -1; // 0-255: requests with this command byte are refused (status 1)
                            // without being carried out
    int forRequests = 0;    // above 0: only this many requests misbehave, then none

    bool Any() const {
        return silent || delayMs > 0 || replyCommand >= 0 || shortReply || forcedStatus >= 0 ||
               splitPieces > 1 || !trailing.empty() || unsolicitedFirst || !leading.empty() ||
               closeInstead || resetInstead || replyAddress >= 0 || corruptAt >= 0 ||
               truncateBy > 0 || hangUp || lateFirst > 0 || foreignFirst >= 0 || refuseCommand >= 0;
    }
};

// Rewrites a well-formed reply frame as the faults ask: command byte, forced
// status, one payload byte fewer and address keep it well-formed; then a byte
// may change and the last bytes may be lost, as on a noisy line. Returns the
// new size written to out, or 0 when it does not fit or nothing is left.
size_t ReshapeReply(const Faults& faults, const uint8_t* reply, size_t size, uint8_t* out,
                    size_t capacity);

// The refusal (status byte 1 alone) the terminal at address gives to a request
// that the faults say it refuses; 0 when they do not (or out is too small).
size_t RefusalReply(const Faults& faults, uint16_t address, const uint8_t* request, size_t size,
                    uint8_t* out, size_t capacity);

// A real-time record frame (command 0x03, one 28-byte record) from address.
std::vector<uint8_t> RealTimeRecordFrame(uint16_t address, uint32_t sequence);

} // namespace velk::termsim
