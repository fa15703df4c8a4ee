// When a message that a terminal sends on a server-mode connection is whole.
// A message that starts as a terminal frame (A5 A5, then the length field) is
// whole once the frame's length + 6 bytes are in; any other message is whole
// with its first received bytes. Either way it never grows past the receive
// buffer's capacity. Pure logic; no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::net {

// True when the count bytes received so far make the whole message, or fill
// capacity; false while a frame that has begun still lacks bytes.
bool TerminalMessageComplete(const uint8_t* bytes, size_t count, size_t capacity);

} // namespace velk::net
