// The terminal frame: A5 A5, 16-bit address, 16-bit length, command byte,
// payload, 16-bit checksum, every multi-byte field little-endian. The length
// counts the command byte, the payload and the two checksum bytes, so a frame
// is length + 6 bytes long. Pure functions; no OS calls.
#pragma once

#include "frames/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velk::proto {

constexpr uint8_t kLeadByte = 0xA5;
constexpr size_t kAddressOffset = 2;
constexpr size_t kLengthOffset = 4;
constexpr size_t kCommandOffset = 6;
constexpr size_t kPayloadOffset = 7;
constexpr size_t kHeaderBytes = 7;   // lead bytes, address, length, command byte
constexpr size_t kOverheadBytes = 9; // header and checksum: a frame without payload
constexpr size_t kMinLength = 3;     // command byte and checksum
constexpr size_t kMaxLength = 0xFFFF;
constexpr size_t kMaxPayload = kMaxLength - kMinLength;
constexpr size_t kMaxFrameSize = kMaxLength + 6; // the largest frame a length field can describe
constexpr size_t kFrameHead = kLengthOffset + 2; // lead bytes, address and length field

// Sum of the bytes taken as 0..255, modulo 65536.
inline uint16_t FrameChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

using bytes::ReadLe16;
using bytes::ReadLe32;
using bytes::WriteLe16;
using bytes::WriteLe32;

// The size of the whole frame whose length field says `length`.
constexpr size_t WholeFrameSize(size_t length) {
    return length + 6;
}

// Length field of a frame whose first 6 bytes are present.
inline uint16_t FrameLength(const uint8_t* frame) {
    return ReadLe16(frame + kLengthOffset);
}

// The stream framing every reader of frames off a byte stream shares (the
// TCP client's reply scan, server mode's messages): judged from the first
// `count` bytes of a stream, the size of the frame they begin (its length
// field + 6, whatever that length), kFrameHeadMissing while the lead bytes
// and length field are not all in, or kNoFrameHere when the bytes do not
// begin with the lead pair.
constexpr size_t kFrameHeadMissing = 0;
constexpr size_t kNoFrameHere = SIZE_MAX;
inline size_t FrameSizeAtHead(const uint8_t* bytes, size_t count) {
    if (count >= 1 && bytes[0] != kLeadByte) return kNoFrameHere;
    if (count >= 2 && bytes[1] != kLeadByte) return kNoFrameHere;
    if (count < kFrameHead) return kFrameHeadMissing;
    return WholeFrameSize(FrameLength(bytes));
}

// Size of the frame carrying `payload` bytes.
constexpr size_t FrameSize(size_t payload) {
    return payload + kOverheadBytes;
}

// Builds a request or reply frame into out (capacity bytes), zero-filled first.
// Only bits 0-15 of the address are sent. Returns the frame size, or 0 when the
// payload does not fit the length field or the frame does not fit out.
inline size_t BuildFrame(uint8_t* out, size_t capacity, uint32_t address, uint8_t command,
                         const uint8_t* payload, size_t payloadSize) {
    if (out == nullptr || payloadSize > kMaxPayload) return 0;
    if (payloadSize > 0 && payload == nullptr) return 0;
    const size_t size = FrameSize(payloadSize);
    if (size > capacity) return 0;
    std::memset(out, 0, size);
    out[0] = kLeadByte;
    out[1] = kLeadByte;
    WriteLe16(out + kAddressOffset, address);
    WriteLe16(out + kLengthOffset, static_cast<uint32_t>(payloadSize + kMinLength));
    out[kCommandOffset] = command;
    if (payloadSize > 0) std::memcpy(out + kPayloadOffset, payload, payloadSize);
    WriteLe16(out + kPayloadOffset + payloadSize,
              FrameChecksum(out + kCommandOffset, payloadSize + 1));
    return size;
}

// True when a whole frame (size == length + 6) carries the checksum of its
// command byte and payload.
inline bool FrameChecksumOk(const uint8_t* frame, size_t size) {
    if (frame == nullptr || size < kOverheadBytes) return false;
    const size_t length = FrameLength(frame);
    if (length < kMinLength || size != WholeFrameSize(length)) return false;
    return ReadLe16(frame + 4 + length) == FrameChecksum(frame + kCommandOffset, length - 2);
}

} // namespace velk::proto
