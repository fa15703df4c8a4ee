// Finding the reply to one request in the bytes a stream connection delivers.
// A reply is a terminal frame:
//
//   A5 A5 | addr lo addr hi | len lo len hi | cmd | payload | sum lo sum hi
//   0  1  | 2       3       | 4      5      | 6   | 7 ...   | len+4  len+5
//
// and is complete when length + 6 bytes are in. Bytes before the lead bytes A5
// A5 are not the reply and are skipped; so is a frame from another terminal
// address when the request named one (several terminals behind one
// serial-to-network converter share a connection). Where the caller hands
// frames on (handOn), a frame the terminal sends on its own (0x03, 0x19,
// 0x34-0x36) is not the reply either: it is passed whole. Pure: works on the
// bytes received so far, which always begin where the reply may begin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::net {

struct ReplyScan {
    enum Step {
        More,     // receive until `want` bytes are in, then scan again
        Skip,     // the first `skip` bytes (all of them in) are not the reply
        Complete, // the reply is the first `want` bytes; anything behind it is not the reply
        Oversize, // a frame for this request longer than capacity: its first `want` (capacity)
                  // bytes are all that can be kept of it
        Pass,     // a frame the terminal sent on its own, `want` bytes long (it may be longer
                  // than capacity), of which the first `skip` (all in) are to be handed on now
                  // and the rest as they come; not the reply
    };
    Step step = More;
    size_t want = 0;
    size_t skip = 0;
};

// The request a reply is looked for: whether it names one terminal address,
// and which; and whether frames the terminal sends on its own are handed on
// (Pass) rather than taken as the reply.
struct ReplyFor {
    bool addressed = false;
    uint16_t address = 0;
    bool handOn = false;
};

// What the got bytes received so far (at most capacity) still need; capacity
// (at least 9) bounds the reply. final: no more bytes will come (the wait is over), so a frame of
// another address that has not ended is no frame, and what follows its lead
// bytes is scanned in turn.
ReplyScan ScanReply(const uint8_t* bytes, size_t got, size_t capacity, ReplyFor request,
                    bool final = false);

// The request's own terminal address when the bytes are one whole terminal
// frame (lead bytes, a length field that gives exactly size bytes); otherwise
// a request that names no address.
ReplyFor RequestAddress(const uint8_t* request, size_t size);

} // namespace velk::net
