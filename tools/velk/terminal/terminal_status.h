// The terminal's own reason for refusing a card command: the status byte of a
// reply that carries it alone. The library reports such a reply as 6 (a read
// answered without its data) or 9 (a refused write); the byte tells why.
// Pure: no I/O.
//
//   reply frame:  A5 A5 | addr lo hi | len lo hi | command | status | sum lo hi
//                 (len = 4: the command byte, the status byte and the checksum,
//                  which is the sum of the command and status bytes)
//
// Status bytes of the card commands (docs/protocol.md): 0 done, 1 no card,
// 2 wrong key, 3 access conditions forbid it, 4 not a value block, 5 no such
// block or sector, 6 inconsistent access bits, 7 malformed request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::cli {

// The status byte's reason ("no card on the reader (terminal status 1)") when
// frame is a card command's reply from the terminal at address holding a
// status byte other than 0 and nothing else; "" otherwise.
std::string CardStatusReason(const uint8_t* frame, size_t size, uint16_t address);

// The terminal status that means no card is on the reader.
constexpr uint8_t kStatusNoCard = 1;
// The status byte of such a reply, or -1 (see CardStatusReason).
int CardReplyStatus(const uint8_t* frame, size_t size, uint16_t address);

} // namespace velk::cli
