// Whether received bytes end exactly where a terminal frame ends: the test the
// serial reader applies (through the session) to hand a chunk on without
// waiting out the read interval. Pure: no OS calls, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::proto {

// True when the last bytes of bytes[0..count) are one whole, sound terminal
// frame: lead bytes A5 A5, a length field that makes the frame end at the last
// byte, and the checksum of its command byte and payload. Whatever comes
// before that frame (other frames, noise, the tail of an earlier one) is not
// looked at. Linear in count, whatever the bytes.
bool EndsWithFrame(const uint8_t* bytes, size_t count);

} // namespace velk::proto
