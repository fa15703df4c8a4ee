/*
 * Reads the status byte out of a terminal's reply to a card command and turns it into a reason
 * text. CardReplyStatus trusts the byte only after checking the frame's size, the sender address,
 * the length field, the command range and the checksum. CardStatusReason calls it and adds the
 * byte's meaning when that byte is a known one.
 */
#include "terminal/terminal_status.h"

namespace velk::cli {

namespace {

// ReadCardSN (0x06) to WriteSectorKey (0x0E): the commands on the card.
constexpr uint8_t kFirstCardCommand = 0x06;
constexpr uint8_t kLastCardCommand = 0x0E;
// A frame of any other size, such as a reply that also carries data, gives -1 at once.
constexpr size_t kStatusFrameSize = 10; // 9 bytes of frame around one status byte

const char* StatusMeaning(int status) {
    switch (status) {
    case 1:
        return "no card on the reader";
    case 2:
        return "authentication failed: the card does not take this key (or key type) for the "
               "sector";
    case 3:
        return "the sector's access conditions forbid it with this key";
    case 4:
        return "the block is not a value block";
    case 5:
        return "no such block or sector on the card";
    case 6:
        return "the access bits are inconsistent (refused: they would lock the sector)";
    case 7:
        return "the terminal took the request as malformed";
    default:
        return nullptr;
    }
}

} // namespace

int CardReplyStatus(const uint8_t* frame, size_t size, uint16_t address) {
    if (frame == nullptr || size != kStatusFrameSize) return -1;
    // Little-endian: bytes 0x01 0x00 give address 1.
    const unsigned from = frame[2] | frame[3] << 8;
    const unsigned length = frame[4] | frame[5] << 8;
    const uint8_t command = frame[6];
    // The checksum adds the command and status bytes.
    const unsigned sum = frame[6] + frame[7];
    // Command 0x07 with status 2 sums to 9, so it matches only if frame[8] is 9 and frame[9] is 0.
    const bool sound = sum == static_cast<unsigned>(frame[8] | frame[9] << 8);
    // A status of 0 means the command was done, so it counts as no refusal and gives -1, like a
    // broken frame.
    if (!sound || from != address || length != 4 || command < kFirstCardCommand ||
        command > kLastCardCommand || frame[7] == 0)
        return -1;
    return frame[7];
}

std::string CardStatusReason(const uint8_t* frame, size_t size, uint16_t address) {
    const int status = CardReplyStatus(frame, size, address);
    if (status < 0) return "";
    const char* meaning = StatusMeaning(status);
    const std::string code = "(terminal status " + std::to_string(status) + ")";
    // A byte without a listed meaning, such as 9, still gives a reason: "the terminal refused it
    // without a known reason (terminal status 9)".
    return meaning != nullptr ? std::string(meaning) + " " + code
                              : "the terminal refused it without a known reason " + code;
}

} // namespace velk::cli
