// Ways the simulated terminal can misbehave, for trying out how a host copes.
// ReshapeReply applies the ones that change the reply frame itself; the
// simulator applies the timing ones (late, never, split, extra bytes,
// unsolicited frame) and, on TCP, closing or resetting the connection. Pure.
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

    bool Any() const {
        return silent || delayMs > 0 || replyCommand >= 0 || shortReply || forcedStatus >= 0 ||
               splitPieces > 1 || !trailing.empty() || unsolicitedFirst || !leading.empty() ||
               closeInstead || resetInstead;
    }
};

// Rewrites a well-formed reply frame as the faults ask (command byte, forced
// status, one payload byte fewer), keeping it well-formed. Returns the new
// size written to out, or 0 when it does not fit.
size_t ReshapeReply(const Faults& faults, const uint8_t* reply, size_t size, uint8_t* out,
                    size_t capacity);

// A real-time record frame (command 0x03, one 28-byte record) from address.
std::vector<uint8_t> RealTimeRecordFrame(uint16_t address, uint32_t sequence);

} // namespace velk::termsim
