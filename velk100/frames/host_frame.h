// Helpers for hosts that handle terminal frames themselves: check a frame and
// copy its data bytes or its 28-byte records, and build the reply to a
// received frame. Pure; every read and write stays inside the sizes given.
#pragma once

#include <cstdint>

namespace velk::proto {

constexpr int32_t kRecordBytes = 28;

// Checks a frame of `count` bytes (length field, checksum) and copies `want`
// data bytes (from offset 7) to dest. Returns 0; 6 when the frame is shorter
// than its length field or holds fewer than `want` data bytes; 2 on a wrong
// checksum; 7 for a negative `want` or a missing pointer that would be used.
int32_t FrameGetData(const uint8_t* frame, int32_t count, uint8_t* dest, int32_t want);

// Checks a frame as FrameGetData does, stores the number of whole 28-byte
// records it carries into *records and, when there is at least one, copies
// all its data bytes (length - 3, remainder included) to dest.
int32_t FrameGetRealTimeRecord(const uint8_t* frame, int32_t count, uint8_t* dest,
                               int32_t* records);

// Replaces the received frame in buffer (capacity *size) by the reply to it:
// same address and command byte, the n payload bytes, checksum. Sets *size to
// n + 9. Returns 0; 5 when the capacity is below n + 10; 7 for a negative or
// too long payload or a missing pointer. The payload may lie inside buffer.
int32_t FramePackResponse(uint8_t* buffer, int32_t* size, const uint8_t* payload, int32_t n);

} // namespace velk::proto
