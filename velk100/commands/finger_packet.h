// Fingerprint module packets, carried as the payload of terminal frames:
// EF 01, the module address (32 bits, low byte first), the packet type, the
// length (big-endian: body + 2), the body, and the module checksum
// (big-endian: 16-bit sum of the bytes from the packet type to the end of
// the body). A command's body is its instruction and parameters; an
// answer's body starts with the confirmation code. Pure functions, header-only
// so that the terminal simulator shares them.
#pragma once

#include "frames/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velk::proto {

constexpr uint8_t kPacketLead0 = 0xEF;
constexpr uint8_t kPacketLead1 = 0x01;
constexpr uint8_t kPacketCommand = 0x01; // host to module
constexpr uint8_t kPacketData = 0x02;    // data, more follows
constexpr uint8_t kPacketAnswer = 0x07;  // module's answer to a command
constexpr uint8_t kPacketEnd = 0x08;     // last data packet

constexpr size_t kPacketAddressOffset = 2;
constexpr size_t kPacketTypeOffset = 6;
constexpr size_t kPacketLengthOffset = 7;
constexpr size_t kPacketBodyOffset = 9;
constexpr size_t kPacketOverhead = 11; // header (9) and checksum (2)
// Offset of the confirmation code in an answer, and of a search's page.
constexpr size_t kConfirmOffset = kPacketBodyOffset;
constexpr size_t kFoundPageOffset = kPacketBodyOffset + 1;
// Largest body a packet's length field can announce.
constexpr size_t kMaxPacketBody = 0xFFFF - 2;

struct ModulePacket {
    uint32_t address = 0;
    uint8_t type = 0;
    const uint8_t* body = nullptr; // points into the parsed bytes
    size_t bodySize = 0;
};

// 16-bit sum of count bytes.
inline uint16_t ModuleChecksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

// Builds a packet into out; returns its size, or 0 when it does not fit.
inline size_t BuildModulePacket(uint8_t* out, size_t capacity, uint32_t address, uint8_t type,
                                const uint8_t* body, size_t bodySize) {
    if (out == nullptr || bodySize > kMaxPacketBody || (bodySize > 0 && body == nullptr)) return 0;
    const size_t size = bodySize + kPacketOverhead;
    if (size > capacity) return 0;
    out[0] = kPacketLead0;
    out[1] = kPacketLead1;
    bytes::WriteLe32(out + kPacketAddressOffset, address);
    out[kPacketTypeOffset] = type;
    const size_t length = bodySize + 2;
    bytes::WriteBe16(out + kPacketLengthOffset, static_cast<uint32_t>(length));
    if (bodySize > 0) std::memcpy(out + kPacketBodyOffset, body, bodySize);
    const uint16_t sum = ModuleChecksum(out + kPacketTypeOffset, 3 + bodySize);
    bytes::WriteBe16(out + kPacketBodyOffset + bodySize, sum);
    return size;
}

// Parses the packet at the start of bytes[0 .. size-1]: lead bytes, a length
// of at least 2 that fits the bytes given, and the checksum. Returns the
// packet's size (bytes after it are left alone), or 0 when it is malformed.
inline size_t ParseModulePacket(const uint8_t* bytes, size_t size, ModulePacket& out) {
    if (bytes == nullptr || size < kPacketOverhead) return 0;
    if (bytes[0] != kPacketLead0 || bytes[1] != kPacketLead1) return 0;
    const size_t length = bytes::ReadBe16(bytes + kPacketLengthOffset);
    if (length < 2 || length > size - kPacketBodyOffset) return 0;
    const size_t bodySize = length - 2;
    const uint8_t* sumAt = bytes + kPacketBodyOffset + bodySize;
    const uint16_t sum = bytes::ReadBe16(sumAt);
    if (sum != ModuleChecksum(bytes + kPacketTypeOffset, 3 + bodySize)) return 0;
    out.address = bytes::ReadLe32(bytes + kPacketAddressOffset);
    out.type = bytes[kPacketTypeOffset];
    out.body = bytes + kPacketBodyOffset;
    out.bodySize = bodySize;
    return kPacketBodyOffset + length;
}

} // namespace velk::proto
