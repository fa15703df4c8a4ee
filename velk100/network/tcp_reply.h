// How much of a terminal reply has come in over a stream connection. A reply
// that starts as a frame (A5 A5, then the length field) is complete when
// length + 6 bytes are in; bytes that do not start as a frame are taken as
// they come. Pure: works on the bytes received so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::net {

struct ReplyNeed {
    enum Progress {
        More,     // a frame has begun: receive until `want` bytes are in
        Complete, // the whole frame (`want` bytes) is in; anything behind it is not the reply
        NotFrame, // not the start of a frame that fits: take what is there as it is
    };
    Progress progress = More;
    size_t want = 0;
};

// What the got bytes received so far still need; capacity bounds the reply.
ReplyNeed ReplyFraming(const uint8_t* bytes, size_t got, size_t capacity);

} // namespace velk::net
