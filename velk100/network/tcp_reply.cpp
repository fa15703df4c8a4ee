#include "network/tcp_reply.h"

#include "protocol/frame.h"

namespace velk::net {

namespace {
constexpr size_t kLengthEnd = proto::kLengthOffset + 2; // bytes up to the length field
} // namespace

ReplyNeed ReplyFraming(const uint8_t* bytes, size_t got, size_t capacity) {
    ReplyNeed need;
    if (capacity < proto::kOverheadBytes) return {ReplyNeed::NotFrame, 0};
    for (size_t i = 0; i < got && i < 2; ++i)
        if (bytes[i] != proto::kLeadByte) return {ReplyNeed::NotFrame, 0};
    if (got < kLengthEnd) return {ReplyNeed::More, kLengthEnd};
    const size_t length = proto::FrameLength(bytes);
    const size_t whole = length + 6;
    // A length no frame can have, or a frame larger than the reply may be:
    // judged as received.
    if (length < proto::kMinLength || whole > capacity) return {ReplyNeed::NotFrame, 0};
    need.want = whole;
    need.progress = got >= whole ? ReplyNeed::Complete : ReplyNeed::More;
    return need;
}

} // namespace velk::net
