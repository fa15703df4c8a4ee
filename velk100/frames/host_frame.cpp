#include "frames/host_frame.h"

#include "frames/frame.h"
#include "velk100.h"

#include <cstring>

namespace velk::proto {

namespace {

// Shared frame check. On success sets length to the frame's length field.
int32_t CheckFrame(const uint8_t* frame, int32_t count, int32_t& length) {
    if (count < 6) return VELK_BAD_LENGTH;
    if (frame == nullptr) return VELK_OUT_OF_RANGE;
    length = FrameLength(frame);
    if (count - 6 < length) return VELK_BAD_LENGTH;
    // Below 3 the length field leaves no room for the command byte and the
    // checksum: the bytes read as the checksum would be the length field itself.
    if (length < static_cast<int32_t>(kMinLength)) return VELK_BAD_LENGTH;
    if (FrameChecksum(frame + kCommandOffset, static_cast<size_t>(length - 2)) !=
        ReadLe16(frame + 4 + length))
        return VELK_BAD_CHECKSUM;
    return VELK_OK;
}

} // namespace

int32_t FrameGetData(const uint8_t* frame, int32_t count, uint8_t* dest, int32_t want) {
    int32_t length = 0;
    const int32_t r = CheckFrame(frame, count, length);
    if (r != VELK_OK) return r;
    if (want < 0) return VELK_OUT_OF_RANGE;
    if (want > length - 3) return VELK_BAD_LENGTH; // the frame does not hold that many
    if (want == 0) return VELK_OK;
    if (dest == nullptr) return VELK_OUT_OF_RANGE;
    // The destination may be the frame itself.
    std::memmove(dest, frame + kPayloadOffset, static_cast<size_t>(want));
    return VELK_OK;
}

int32_t FrameGetRealTimeRecord(const uint8_t* frame, int32_t count, uint8_t* dest,
                               int32_t* records) {
    int32_t length = 0;
    const int32_t r = CheckFrame(frame, count, length);
    if (r != VELK_OK) return r;
    if (records == nullptr) return VELK_OUT_OF_RANGE;
    const int32_t data = length - 3;
    const int32_t whole = data > 0 ? data / kRecordBytes : 0;
    if (whole > 0 && dest == nullptr) return VELK_OUT_OF_RANGE;
    *records = whole;
    if (whole > 0) std::memmove(dest, frame + kPayloadOffset, static_cast<size_t>(data));
    return VELK_OK;
}

int32_t FramePackResponse(uint8_t* buffer, int32_t* size, const uint8_t* payload, int32_t n) {
    if (buffer == nullptr || size == nullptr || n < 0) return VELK_OUT_OF_RANGE;
    if (static_cast<size_t>(n) > kMaxPayload) return VELK_OUT_OF_RANGE; // length field is 16 bits
    if (n > 0 && payload == nullptr) return VELK_OUT_OF_RANGE;
    const int64_t capacity = *size;
    if (capacity < static_cast<int64_t>(n) + 10) return VELK_BUFFER_SMALL;

    const auto payloadSize = static_cast<size_t>(n);
    const uint8_t addrLow = buffer[kAddressOffset];
    const uint8_t addrHigh = buffer[kAddressOffset + 1];
    const uint8_t command = buffer[kCommandOffset];
    // memmove first: the payload may overlap the header or itself.
    if (payloadSize > 0) std::memmove(buffer + kPayloadOffset, payload, payloadSize);
    buffer[0] = kLeadByte;
    buffer[1] = kLeadByte;
    buffer[kAddressOffset] = addrLow;
    buffer[kAddressOffset + 1] = addrHigh;
    WriteLe16(buffer + kLengthOffset, static_cast<uint32_t>(payloadSize + kMinLength));
    buffer[kCommandOffset] = command;
    const size_t sumAt = kPayloadOffset + payloadSize;
    WriteLe16(buffer + sumAt, FrameChecksum(buffer + kCommandOffset, payloadSize + 1));
    const size_t replySize = FrameSize(payloadSize);
    std::memset(buffer + replySize, 0, static_cast<size_t>(capacity) - replySize);
    *size = static_cast<int32_t>(replySize);
    return VELK_OK;
}

} // namespace velk::proto
