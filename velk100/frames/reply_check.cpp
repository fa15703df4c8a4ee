#include "frames/reply_check.h"

#include "frames/frame.h"
#include "velk100.h"

namespace velk::proto {

namespace {

// The checks shared by both reply shapes, in this order: the command byte
// must echo the request's, the byte count must be length + 6 (only then is it
// known where the checksum lies), and the checksum must match. Sets length on
// success.
int32_t JudgeFrame(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command,
                   uint32_t& length) {
    // A reply that was cut to fit its buffer can never pass the count check.
    if (reply == nullptr || capacity < kPayloadOffset + 1 || count > capacity)
        return VELK_BAD_LENGTH;
    if (reply[kCommandOffset] != command) return VELK_OTHER_REPLY;
    length = FrameLength(reply);
    if (count != WholeFrameSize(length) || length < kMinLength) return VELK_BAD_LENGTH;
    if (!FrameChecksumOk(reply, count)) return VELK_BAD_CHECKSUM;
    return VELK_OK;
}

} // namespace

int32_t JudgeStatusReply(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command) {
    uint32_t length = 0;
    const int32_t r = JudgeFrame(reply, count, capacity, command, length);
    if (r != VELK_OK) return r;
    if (length < kMinLength + 1) return VELK_BAD_LENGTH;
    if (reply[kPayloadOffset] != 0) return VELK_REFUSED;
    return VELK_OK;
}

int32_t JudgeDataReply(const uint8_t* reply, uint32_t count, size_t capacity, uint8_t command,
                       uint32_t minData) {
    uint32_t length = 0;
    const int32_t r = JudgeFrame(reply, count, capacity, command, length);
    if (r != VELK_OK) return r;
    if (static_cast<uint64_t>(length) < static_cast<uint64_t>(minData) + kMinLength)
        return VELK_BAD_LENGTH;
    return VELK_OK;
}

} // namespace velk::proto
